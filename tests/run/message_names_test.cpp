// Names in messages: a name comes from the user (a command-line word, a typed
// answer, TMPDIR) and may hold any byte; every message that shows one shows its
// control bytes as '?', so that no ESC sequence, CR or LF reaches the terminal.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core/printable.h"
#include "input/input_file.h"
#include "run/prepared_solution.h"
#include "run/run_end_text.h"
#include "run/written_report.h"
#include "support/temp_workdir.h"
#include "support/transcript_console.h"

namespace {

// A name with an ESC sequence, a line feed, a CR, a DEL and a byte of UTF-8 (kept).
const std::string kName = "in\x1b[31m\n\r\x7f\xc3\xa9.txt";

struct Case {
  const char* message;
  std::function<std::string(const std::string& name)> make;
};

RunOutcome Outcome(RunEnd end) {
  RunOutcome outcome;
  outcome.end = end;
  outcome.error = "No space left on device";
  return outcome;
}

// Every message maker that is handed a name. A row fails when a maker writes the
// name's bytes as they are.
const Case kCases[] = {
    {"unreadable input", [](const std::string& name) { return UnreadableInputText(name, "No such file"); }},
    {"singular", [](const std::string& name) { return CovarianceFailureText(RunEnd::kSingular, name); }},
    {"not positive definite",
     [](const std::string& name) { return CovarianceFailureText(RunEnd::kNotPositiveDefinite, name); }},
    {"run end, singular input",
     [](const std::string& name) { return RunEndText(Outcome(RunEnd::kSingular), name, "o"); }},
    {"run end, clone file not written",
     [](const std::string& name) { return RunEndText(Outcome(RunEnd::kCloneFileFailed), "in.txt", name); }},
    {"run end, weights file not written",
     [](const std::string& name) { return RunEndText(Outcome(RunEnd::kWeightsFileFailed), "in.txt", name); }},
    {"run end, older weights kept",
     [](const std::string& name) { return RunEndText(Outcome(RunEnd::kOlderWeightsKept), "in.txt", name); }},
    {"note of the older weights removed",
     [](const std::string& name) {
       OlderFile removed;
       removed.found = OlderFile::Found::kRemoved;
       return OlderWeightsText(name + ".WTS", name + ".KRT", removed);
     }},
    {"written line", [](const std::string& name) {
       return WrittenText(name, SamplingMethod::kRandom, 3, TimeOfDay{1, 2, 3, 4});
     }},
    {"written line of the sigma points", [](const std::string& name) {
       return WrittenText(name, SamplingMethod::kSigma, 12, std::nullopt);
     }},
    {"dialogue's written line",
     [](const std::string& name) { return DialogueWrittenText(name, 3, TimeOfDay{1, 2, 3, 4}); }},
    {"scratch file not written",
     [](const std::string& name) {
       TempWorkdir dir;
       TranscriptConsole console;
       InputData data;
       std::string error;
       EXPECT_FALSE(ReadInputFile("/dev/null", "no-folder/" + name, console, data, error));
       return error;
     }},
};

TEST(MessageNames, ShowControlBytesAsQuestionMarks) {
  for (const Case& c : kCases) {
    const std::string text = c.make(kName);
    EXPECT_FALSE(HoldsControlByte(text)) << c.message << ": " << Printable(text);
    EXPECT_NE(text.find(Printable(kName)), std::string::npos) << c.message << " does not name it: " << text;
  }
}

}  // namespace
