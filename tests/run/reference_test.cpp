// Whole runs against the recorded runs of an independent implementation: the
// scratch file, the clone file and the console transcript, byte for byte.
#include <filesystem>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "platform/system_clock.h"
#include "run/clone_run.h"
#include "support/file_text.h"
#include "support/temp_workdir.h"
#include "support/transcript_console.h"

namespace fs = std::filesystem;

namespace {

// Splits at LF only, so a CR stays at the end of its line, and a final LF adds no empty line:
// "a\r\nb\n" gives "a\r" and "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The parameter is the name of a recorded run's folder under reference.
class ReferenceRun : public ::testing::TestWithParam<std::string> {};

TEST_P(ReferenceRun, ReproducesEveryByte) {
  const fs::path folder = fs::path(ORBCLONE_TEST_DATA) / "reference" / GetParam();
  const std::vector<std::string> answers = Lines(ReadBytes(folder / "answers"));
  std::string clock_text = ReadBytes(folder / "clock");
  while (!clock_text.empty() && (clock_text.back() == '\n' || clock_text.back() == '\r')) clock_text.pop_back();
  TimeOfDay reading;
  ASSERT_TRUE(ParseClockReading(clock_text.c_str(), reading)) << clock_text;

  TempWorkdir work;
  for (const auto& entry : fs::directory_iterator(folder)) {
    // The answers and the clock reach the run through the console and clock objects; the expected
    // folder is not a regular file, so it stays out too.
    if (entry.is_regular_file() && entry.path().filename() != "answers" && entry.path().filename() != "clock") {
      fs::copy_file(entry.path(), work.path() / entry.path().filename());
    }
  }
  TranscriptConsole console(answers);
  FixedClock clock(reading);
  const int status = CloneRun(console, clock);
  EXPECT_EQ(status, 0);

  // The expected folder decides what is compared: a file the run leaves without a counterpart
  // there goes unnoticed.
  for (const auto& entry : fs::directory_iterator(folder / "expected")) {
    const std::string name = entry.path().filename().string();
    const std::string expected = ReadBytes(entry.path());
    const std::string actual = name == "console.txt" ? console.transcript : ReadBytes(work.path() / name);
    if (actual == expected) continue;
    // Show the first differing line.
    std::vector<std::string> a = Lines(actual), e = Lines(expected);
    std::size_t k = 0;
    while (k < a.size() && k < e.size() && a[k] == e[k]) ++k;
    ADD_FAILURE() << name << " differs at line " << k + 1 << "\n  got:      "
                  << (k < a.size() ? a[k] : "<end>") << "\n  expected: " << (k < e.size() ? e[k] : "<end>");
  }
}

// Each name must match a folder holding answers, clock and expected.
INSTANTIATE_TEST_SUITE_P(Recorded, ReferenceRun,
                         ::testing::Values("apophis_7_noon", "67p_9_count20", "eros_6_shortname", "halley_8_half"));

}  // namespace
