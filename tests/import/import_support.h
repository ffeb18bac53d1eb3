// Helpers for the import tests: the saved answers, changed copies of them, and
// `orbclone import` run with its output and messages captured.
#pragma once

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/real.h"
#include "import/sbdb_import.h"
#include "run/command_line.h"
#include "support/file_text.h"
#include "support/temp_workdir.h"

using Json = nlohmann::json;

inline std::string SbdbPath(const std::string& name) { return std::string(ORBCLONE_TEST_DATA) + "/sbdb/" + name; }

inline std::string AnswerText(const std::string& name) { return ReadBytes(SbdbPath(name)); }

// The answer as a plain DOM (the saved answers hold every number as a string, so
// nothing here goes through binary floating point either).
inline Json AnswerJson(const std::string& name) { return Json::parse(AnswerText(name)); }

// The answer, changed by `change`, as JSON text.
inline std::string Changed(const std::string& name, const std::function<void(Json&)>& change) {
  Json j = AnswerJson(name);
  change(j);
  return j.dump();
}

// Removes the k-th parameter (0-based) from the covariance: label, row and column.
inline void RemoveParameter(Json& answer, std::size_t k) {
  Json& cov = answer["orbit"]["covariance"];
  cov["labels"].erase(k);
  cov["data"].erase(k);
  for (Json& row : cov["data"]) row.erase(k);
}

// True when two Reals are the same bits (a negative zero differs from 0).
inline bool SameBits(Real a, Real b) { return std::memcmp(&a, &b, 10) == 0; }

inline std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

struct CommandRun {
  int status = -1;
  std::string out;
  std::string err;
};

// `orbclone import ARGS...`, read by the program's command-line parser.
inline CommandRun RunImport(const std::vector<std::string>& args) {
  std::vector<const char*> argv = {"orbclone", "import"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  const CommandLine command_line = ParseCommandLine(static_cast<int>(argv.size()) - 1, argv.data());
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  CommandRun run;
  run.status = RunSimpleCommand(command_line, out, err);
  run.out = Drain(out);
  run.err = Drain(err);
  return run;
}
