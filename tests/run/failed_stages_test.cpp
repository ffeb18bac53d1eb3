// A covariance the stages cannot use: the run shows the message (the numeric
// routines show nothing), waits for a key where the dialogue always has, and
// writes no clone file.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/console.h"
#include "run/clone_run.h"
#include "run/run_stages.h"
#include "support/call_log_console.h"
#include "support/file_text.h"
#include "support/temp_workdir.h"

namespace {

// The first 13 lines of Eros's input (line 1, the elements, the caption line),
// then `rows` as the covariance.
std::string InputWith(const std::vector<std::string>& rows) {
  const std::string eros = ReadBytes(ORBCLONE_SOURCE_DIR "/samples/eros_6.txt");
  std::size_t end = 0;
  for (int line = 0; line < 13; ++line) end = eros.find("\r\n", end) + 2;
  std::string text = eros.substr(0, end);
  for (const std::string& row : rows) text += "\t" + row + "\r\n";
  return text;
}

struct Case {
  const char* name;
  std::vector<std::string> rows;
  RunEnd end;
  std::vector<std::string> last_calls;  // how the run ends, after the echo
};

int Count(const std::vector<std::string>& calls, const std::string& call) {
  int count = 0;
  for (const std::string& c : calls) count += c == call;
  return count;
}

TEST(FailedStages, TheRunShowsTheMessage) {
  const Case kCases[] = {
      // No covariance at all reads as zeros: the inversion fails, the echo is
      // cleared, and the message stays until a key.
      {"singular", {}, RunEnd::kSingular, {"Clear", "Write:Singular Matrix !", "NewLine", "WaitKey"}},
      // Invertible but not positive definite: the message below the echo, no key.
      {"not positive definite",
       {"1 0 0 0 0 0", "0 1 0 0 0 0", "0 0 -1 0 0 0", "0 0 0 1 0 0", "0 0 0 0 1 0", "0 0 0 0 0 1"},
       RunEnd::kNotPositiveDefinite,
       {"NewLine", "Write:CholDec Failes!", "NewLine"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempWorkdir work;
    WriteBytes("in.txt", InputWith(c.rows));
    FixedClock clock({12, 0, 0, 0});

    CallLogConsole stages;
    const RunOutcome outcome = RunStages(stages, clock, "in.txt", "c", SchemeOptions(), 3, true);
    EXPECT_EQ(outcome.end, c.end);
    ASSERT_GE(stages.calls.size(), c.last_calls.size());
    EXPECT_EQ(std::vector<std::string>(stages.calls.end() - static_cast<std::ptrdiff_t>(c.last_calls.size()),
                                       stages.calls.end()),
              c.last_calls);
    // Nothing else clears the echo or waits: only the lines above.
    EXPECT_EQ(Count(stages.calls, "Clear"), Count(c.last_calls, "Clear"));
    EXPECT_EQ(Count(stages.calls, "WaitKey"), Count(c.last_calls, "WaitKey"));
    EXPECT_FALSE(std::filesystem::exists("c.KRT"));

    // The dialogue ends there, with status 1 and nothing more on the console.
    CallLogConsole dialogue({"in.txt", "c", "3"});
    EXPECT_EQ(CloneRun(dialogue, clock), 1);
    ASSERT_GE(dialogue.calls.size(), c.last_calls.size());
    EXPECT_EQ(std::vector<std::string>(dialogue.calls.end() - static_cast<std::ptrdiff_t>(c.last_calls.size()),
                                       dialogue.calls.end()),
              c.last_calls);
    EXPECT_FALSE(std::filesystem::exists("c.KRT"));
  }
}

}  // namespace
