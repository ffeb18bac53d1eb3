// kParameters against the files it describes: each entry's input line against
// what the input stage reads there, and each entry's clone-file word and
// covariance rows against the clone files of an independent implementation: the
// deviation code of every record, recomputed from the words the table names, put
// in the rows the table names, is the code the file holds.
#include "core/elements.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "input/input_file.h"
#include "input/number_parse.h"
#include "output/picture_format.h"
#include "output/plain_number.h"
#include "support/transcript_console.h"
#include "support/file_text.h"
#include "support/temp_workdir.h"
#include "stats/invert.h"
#include "stats/record_step.h"

namespace fs = std::filesystem;

namespace {

// The blank-separated words of a line.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::size_t k = 0;
  while (k < line.size()) {
    while (k < line.size() && line[k] == ' ') ++k;
    const std::size_t start = k;
    while (k < line.size() && line[k] != ' ') ++k;
    if (k > start) words.push_back(line.substr(start, k - start));
  }
  return words;
}

std::vector<std::string> CrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

InputData ReadInput(const std::string& input_name) {
  TranscriptConsole console;
  InputData data;
  std::string error;
  EXPECT_TRUE(ReadInputFile(input_name, kScratchFileName, console, data, error)) << error;
  return data;
}

// Each element line holds its own value; the input stage puts the value of line L
// into the entry whose input line is L. Guards a table whose line numbers are not
// the ones the input stage reads.
TEST(Parameters, InputLinesAreTheOnesTheInputStageReads) {
  TempWorkdir work;
  const auto value_of_line = [](int line) { return Real(line) + Real(0.25); };
  std::string text = "2451000.5     \r\n";
  for (int line = kFirstElementLine; line <= kLastElementLine; ++line) {
    text += "x    " + std::to_string(line) + ".25\r\n";
  }
  WriteBytes("in.txt", text + "covariance\r\n");
  const InputData data = ReadInput("in.txt");
  EXPECT_EQ(data.parameter_count, 9);  // A1, A2, A3 are not 0
  for (const Parameter& p : kParameters) {
    EXPECT_EQ(data.nominal.*p.value, value_of_line(p.input_line)) << p.name << " on line " << p.input_line;
  }
}

// The recorded runs hold n = 6, 7, 8 and 9. For every record the values at the
// table's clone-file words give the offsets d (in the table's rows for n), and
// d'C^-1 d gives the record's code; a value carried but not varied is the nominal
// one's text in every record, and record 0 holds every nominal value's text. Guards a wrong line or word (the offsets would be
// those of another parameter) and a wrong row (A1 and A2 swapped at n = 8, A2 not
// the 7th at n = 7): the codes would not agree.
TEST(Parameters, CloneFileWordsAndRowsAgreeWithTheRecordedRuns) {
  int runs_of_n[kMaxVariedParameters + 1] = {};
  for (const char* run : {"eros_6_shortname", "apophis_7_noon", "halley_8_half", "67p_9_count20"}) {
    SCOPED_TRACE(run);
    const fs::path folder = fs::path(ORBCLONE_TEST_DATA) / "reference" / run;
    fs::path input, clone_file;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().extension() == ".txt") input = entry.path();
    }
    for (const auto& entry : fs::directory_iterator(folder / "expected")) {
      if (entry.path().extension() == ".KRT") clone_file = entry.path();
    }
    TempWorkdir work;
    const InputData data = ReadInput(input.string());
    const int n = data.parameter_count;
    ASSERT_GE(n, 6);
    ASSERT_LE(n, 9);
    ++runs_of_n[n];
    Matrix inverse = data.covariance;
    std::int32_t status = 0;
    InvertMatrix(n, inverse, status);
    ASSERT_EQ(status, 0);

    const std::vector<std::string> lines = CrLfLines(ReadBytes(clone_file));
    ASSERT_GE(lines.size(), 5u);
    ASSERT_EQ((lines.size() - 1) % 4, 0u);
    for (std::size_t k = 0; 1 + 4 * k < lines.size(); ++k) {
      SCOPED_TRACE(::testing::Message() << "record " << k);
      std::vector<std::string> words[5];
      for (int line = 1; line <= 4; ++line) words[line] = Words(lines[4 * k + static_cast<std::size_t>(line)]);
      ASSERT_EQ(words[2].size(), 3u);
      ASSERT_EQ(words[3].size(), 5u);
      ASSERT_EQ(words[4].size(), 4u);
      Vector d(n);
      int varied = 0;
      for (const Parameter& p : kParameters) {
        if (p.clone_line == 0) continue;
        const std::string& word = words[p.clone_line][static_cast<std::size_t>(p.clone_word)];
        const Real nominal = data.nominal.*p.value;
        // Lines 2 and 3 hold masked numbers, line 4 plain ones.
        const std::string nominal_text =
            Trimmed(p.clone_line == 4 ? PlainNumberText(nominal) : PictureFormat(kCloneFileMask, {nominal}));
        const int row = VariedRowOf(p, n);
        if (row < 0 || k == 0) {
          EXPECT_EQ(word, nominal_text) << p.name;
        }
        if (row < 0) continue;
        ++varied;
        d(row + 1) = ParseNumber(word) - nominal;
      }
      EXPECT_EQ(varied, n);
      std::int32_t code = 0;
      MakeDeviationCode(n, QuadraticForm(n, inverse, d), code);
      EXPECT_EQ(code, std::stoi(words[1].back()));
    }
  }
  for (int n = 6; n <= 9; ++n) EXPECT_EQ(runs_of_n[n], 1) << "n = " << n;
}

}  // namespace
