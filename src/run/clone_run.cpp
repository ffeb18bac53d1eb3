#include "run/clone_run.h"

#include <cctype>
#include <cmath>

#include "core/exit_status.h"
#include "input/number_parse.h"
#include "platform/output_file.h"
#include "run/clone_pipeline.h"
#include "run/recording_clock.h"
#include "run/run_end_text.h"
#include "run/run_stages.h"
#include "run/written_report.h"

std::int32_t CloneCountFromText(std::string_view text) {
  const Real value = ParseNumber(text);
  const Real rounded = std::nearbyint(value);  // the default mode: nearest, halves to even
  // Outside the signed 64-bit range (or not a number) the count is 0.
  if (!(rounded >= -0x1p63L && rounded < 0x1p63L)) return 0;
  const auto wide = static_cast<std::int64_t>(rounded);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(wide)));
}

namespace {

// The dialogue's clone file may be stopped from the keyboard: Ctrl+C or Esc.
class KeyboardStop : public CloneProgress {
 public:
  explicit KeyboardStop(Console& console) : console_(console) {}
  void Records(std::int64_t, std::int64_t) override {}
  bool StopRequested() override {
    if (!stopped_) stopped_ = console_.ConsoleStopRequested();
    return stopped_;
  }

 private:
  Console& console_;
  bool stopped_ = false;
};

// The batch run's words as the dialogue's sentences: the first letter a capital
// ("removed ..." -> "Removed ...").
std::string Capitalised(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

// A script's lines that end before the dialogue's last answer give no answer: the
// run ends there, with no file (it would otherwise go on with an empty name or a
// count of 0 and report success).
int NoAnswer(Console& console) {
  console.ConsoleWrite("No answer (end of input), no clone file was written");
  console.ConsoleNewLine();
  return kExitFailed;
}

}  // namespace

int CloneRun(Console& console, Clock& clock, WrittenCloneFile* written, int threads) {
  console.ConsoleSetup();
  console.ConsoleClear();

  // Names reach the file system as typed (UTF-8 on a terminal); the screen shows
  // their glyphs (code page 437).
  auto as_typed = [&console](const std::string& line) { return console.ConsoleLineAsTyped().value_or(line); };
  std::string input_name;
  for (int tries = 0;;) {
    console.ConsoleWrite("Input Elements and covariances Filename ? ");
    input_name = as_typed(console.ConsoleReadLine());
    if (console.ConsoleInputEnded()) return NoAnswer(console);
    if (FileExists(input_name)) break;
    console.ConsoleNewLine();
    console.ConsoleWrite("File not found! ");
    console.ConsoleNewLine();
    console.ConsoleNewLine();
    if (++tries == 3) return kExitFailed;  // no key wait, no file created
  }

  console.ConsoleWrite("Output KRT Filename, without extension ? ");
  const std::string shown_output_name = console.ConsoleReadLine();
  if (console.ConsoleInputEnded()) return NoAnswer(console);
  // The file's name as typed; its first three bytes name the records, as the same
  // name given to a batch run does. The screen names the file in its glyphs.
  const std::string output_name = as_typed(shown_output_name);
  const std::string clone_file_name = CloneFileName(output_name);
  const std::string shown_clone_file_name = shown_output_name + ".KRT";
  console.ConsoleWrite("Number of Clones ? ");
  const std::int32_t clone_count = CloneCountFromText(console.ConsoleReadLine());
  if (console.ConsoleInputEnded()) return NoAnswer(console);
  console.ConsoleNewLine();

  // The reading the generator seeds from, remembered so that the run can be repeated.
  RecordingClock recording_clock(clock);
  KeyboardStop keyboard(console);
  const RunOutcome outcome = RunStages(console, recording_clock, input_name, output_name, SchemeOptions(),
                                       clone_count, true, &keyboard, threads);
  switch (outcome.end) {
    case RunEnd::kWritten:
      // What became of an older weights file, on a line of its own above the
      // closing one (no line when nothing stood under the name).
      if (const std::string note = OlderWeightsText(shown_output_name + ".WTS", shown_clone_file_name,
                                              outcome.older_weights);
          !note.empty()) {
        console.ConsoleWrite(Capitalised(note));
        console.ConsoleNewLine();
      }
      console.ConsoleWrite("File ");
      console.ConsoleWrite(shown_clone_file_name);
      console.ConsoleWrite(" written, press any key to terminate");
      console.ConsoleWaitKey();
      if (written != nullptr) {
        written->written = true;
        written->clone_file_name = clone_file_name;
        written->clone_count = clone_count;
        written->reading.reset();
        if (recording_clock.readings() > 0 && recording_clock.readings_agree()) {
          written->reading = recording_clock.first();
        }
      }
      return kExitWritten;
    case RunEnd::kStopped:
      // Ctrl+C or Esc while the clones were written: the temporary is gone, an
      // older file is as it was. One line says so; the key that stopped the run
      // was the answer, so no further key is asked for.
      console.ConsoleNewLine();
      console.ConsoleWrite("Cancelled, no clone file was written");
      console.ConsoleNewLine();
      return kExitInterrupted;
    case RunEnd::kSingular:             // the stages have shown the message and waited
    case RunEnd::kNotPositiveDefinite:  // the factorisation's message stands below the echo
      return kExitFailed;
    case RunEnd::kReady:                // not a run's end
    case RunEnd::kUsage:                // the random clones take no options that the input decides,
    case RunEnd::kNoScheme:             // have no scheme to make
    case RunEnd::kWeightsFileFailed:    // and write no weights
    case RunEnd::kInputFailed:
    case RunEnd::kCloneFileFailed:
    case RunEnd::kOlderWeightsKept:
      // A file that cannot be written: one line naming it and the reason, then a
      // key, so that the message is read before the program ends.
      console.ConsoleNewLine();
      if (outcome.end == RunEnd::kCloneFileFailed) {
        console.ConsoleWrite("Cannot write " + shown_clone_file_name + ": " + outcome.error);
      } else if (outcome.end == RunEnd::kOlderWeightsKept) {
        console.ConsoleWrite(
            Capitalised(OlderWeightsKeptText(shown_output_name + ".WTS", shown_clone_file_name, outcome.error)));
      } else {
        console.ConsoleWrite(outcome.error);
      }
      console.ConsoleNewLine();
      console.ConsoleWrite("No clone file was written, press any key to terminate");
      console.ConsoleWaitKey();
      return kExitFailed;
  }
  return kExitFailed;
}
