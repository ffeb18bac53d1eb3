#include "run/clone_run.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/exit_status.h"
#include "core/out_of_memory.h"
#include "core/printable.h"
#include "input/input_file.h"
#include "input/number_parse.h"
#include "platform/output_file.h"
#include "run/clone_pipeline.h"
#include "run/prepared_solution.h"
#include "run/recording_clock.h"
#include "stats/deviate_source.h"
#include "stats/uniform.h"

std::int32_t CloneCountFromText(std::string_view text) {
  const Real value = ParseNumber(text);
  const Real rounded = std::nearbyint(value);  // the default mode: nearest, halves to even
  // Outside the signed 64-bit range (or not a number) the count is 0.
  if (!(rounded >= -0x1p63L && rounded < 0x1p63L)) return 0;
  const auto wide = static_cast<std::int64_t>(rounded);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(wide)));
}

bool ShowCovarianceFailure(Console& console, PreparedEnd prepared, StageOutcome& outcome) {
  if (prepared == PreparedEnd::kSingular) {
    // The echo gives way to the message, which stays until a key is pressed.
    console.ConsoleClear();
    console.ConsoleWrite("Singular Matrix !");
    console.ConsoleNewLine();
    console.ConsoleWaitKey();  // any key; it is discarded
    outcome.end = RunEnd::kSingular;
    return true;
  }
  if (prepared == PreparedEnd::kNotPositiveDefinite) {
    console.ConsoleWrite("CholDec Failes!");  // below the echo, with no key wait
    console.ConsoleNewLine();
    outcome.end = RunEnd::kNotPositiveDefinite;
    return true;
  }
  return false;
}

bool PrepareRunSolution(Console& console, const std::string& input_name, const StopCheck& input_stop,
                        PreparedSolution& s, PreparedEnd& prepared, StageOutcome& outcome) {
  try {
    prepared = PrepareSolution(input_name, kScratchFileName, console, s, input_stop);
  } catch (const std::bad_alloc&) {
    // What was had is given back on the way here; the scratch file's temporary
    // is gone with it.
    throw OutOfMemory("out of memory: could not allocate the memory to read " + Printable(input_name) + " into " +
                      kScratchFileName);
  }
  if (prepared == PreparedEnd::kStopped) {
    outcome.end = RunEnd::kCancelled;
    return false;
  }
  if (prepared == PreparedEnd::kInputFailed) {
    outcome.error = s.error;
    outcome.end = RunEnd::kScratchFailed;
    return false;
  }
  outcome.seen = s.data.seen;
  outcome.parameter_count = s.data.parameter_count;
  outcome.asymmetry = s.asymmetry;  // found before the factorisation could change anything
  return true;
}

StageOutcome RunCloneStages(Console& console, Clock& clock, const std::string& input_name,
                            const std::string& clone_file_name, std::int32_t clone_count,
                            CloneProgress* progress, int threads, const StopCheck& input_stop) {
  StageOutcome outcome;
  PreparedSolution s;
  PreparedEnd prepared;
  if (!PrepareRunSolution(console, input_name, input_stop, s, prepared, outcome)) return outcome;
  const InputData& data = s.data;
  const int n = data.parameter_count;

  if (ShowCovarianceFailure(console, prepared, outcome)) return outcome;
  const Matrix& cholesky_factor = s.cholesky_factor;

  UniformGenerator uniform(clock);
  RandomDeviates deviates(uniform, n);
  PipelineEnd end;
  try {
    end = WriteCloneFile(clone_file_name, clone_count, data.nominal, n, cholesky_factor, data.inverse_covariance,
                         deviates, threads, outcome.error, progress);
  } catch (const std::bad_alloc&) {
    // The blocks of the threads are the most the run has (about 320 KB each, a
    // few per thread): with fewer threads it needs less. The clone file's
    // temporary is gone by now, and an older file is as it was.
    const int used = ClampThreads(threads);
    throw OutOfMemory("out of memory: could not allocate the memory to write " + Printable(clone_file_name) +
                      (used > 1 ? " on " + std::to_string(used) + " threads (fewer threads, --threads N, need less)"
                                : std::string()));
  }
  switch (end) {
    case PipelineEnd::kDone: outcome.end = RunEnd::kWritten; break;
    case PipelineEnd::kFailed: outcome.end = RunEnd::kCloneFileFailed; break;
    case PipelineEnd::kStopped: outcome.end = RunEnd::kCancelled; break;
  }
  return outcome;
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
  const std::string clone_file_name = as_typed(shown_output_name) + ".KRT";
  const std::string shown_clone_file_name = shown_output_name + ".KRT";
  console.ConsoleWrite("Number of Clones ? ");
  const std::int32_t clone_count = CloneCountFromText(console.ConsoleReadLine());
  if (console.ConsoleInputEnded()) return NoAnswer(console);
  console.ConsoleNewLine();

  // The reading the generator seeds from, remembered so that the run can be repeated.
  RecordingClock recording_clock(clock);
  KeyboardStop keyboard(console);
  const StageOutcome outcome =
      RunCloneStages(console, recording_clock, input_name, clone_file_name, clone_count, &keyboard, threads);
  switch (outcome.end) {
    case RunEnd::kWritten:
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
    case RunEnd::kCancelled:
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
    case RunEnd::kScratchFailed:
    case RunEnd::kCloneFileFailed:
      // A file that cannot be written: one line naming it and the reason, then a
      // key, so that the message is read before the program ends.
      console.ConsoleNewLine();
      if (outcome.end == RunEnd::kScratchFailed) {
        console.ConsoleWrite(outcome.error);
      } else {
        console.ConsoleWrite("Cannot write " + shown_clone_file_name + ": " + outcome.error);
      }
      console.ConsoleNewLine();
      console.ConsoleWrite("No clone file was written, press any key to terminate");
      console.ConsoleWaitKey();
      return kExitFailed;
  }
  return kExitFailed;
}
