// The real orbit solutions (samples/*.txt, and ../shared/data/*.txt beside the
// repository when it is there), read by the program's own input stage, with their
// nominal values in the covariance's parameter order.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/elements.h"
#include "core/real.h"
#include "input/input_file.h"
#include "support/temp_workdir.h"
#include "support/transcript_console.h"

struct Solution {
  std::string name;  // e.g. "samples/67p_9.txt"
  int n = 0;
  Matrix covariance;
  Vector nominal;  // x0: e, q, Tp, node, w, i, then the varied A1 A2 A3
};

inline Solution ReadSolution(const std::filesystem::path& path, const std::string& name) {
  TempWorkdir work;  // the scratch file lands here
  TranscriptConsole console;
  InputData data;
  std::string error;
  EXPECT_TRUE(ReadInputFile(path.string(), kScratchFileName, console, data, error)) << error;
  Solution s;
  s.name = name;
  s.n = data.parameter_count;
  s.covariance = data.covariance;
  s.nominal = Vector(s.n);
  const NominalElements& x = data.nominal;
  const struct {
    VariedParameter parameter;
    Real value;
  } values[] = {{VariedParameter::kE, x.e},       {VariedParameter::kQ, x.q},   {VariedParameter::kTp, x.tp},
                {VariedParameter::kNode, x.node}, {VariedParameter::kW, x.w},   {VariedParameter::kI, x.i},
                {VariedParameter::kA1, x.a1},     {VariedParameter::kA2, x.a2}, {VariedParameter::kA3, x.a3}};
  for (const auto& v : values) {
    const int row = VariedRow(v.parameter, s.n);
    if (row >= 0) s.nominal(row + 1) = v.value;
  }
  return s;
}

// Every solution file: the four samples, then the shared copies when present.
inline std::vector<Solution> AllSolutions() {
  namespace fs = std::filesystem;
  std::vector<Solution> out;
  const fs::path source(ORBCLONE_SOURCE_DIR);
  for (const fs::path& folder : {source / "samples", source.parent_path() / "shared" / "data"}) {
    if (!fs::is_directory(folder)) continue;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().extension() == ".txt" && entry.path().filename() != "README.txt") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
      out.push_back(ReadSolution(f, folder.filename().string() + "/" + f.filename().string()));
    }
  }
  EXPECT_GE(out.size(), 4u);
  return out;
}

// One sample by its file name in samples/.
inline Solution SampleSolution(const std::string& file) {
  return ReadSolution(std::filesystem::path(ORBCLONE_SOURCE_DIR) / "samples" / file, "samples/" + file);
}
