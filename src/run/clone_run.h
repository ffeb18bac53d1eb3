// CloneRun, the interactive run: the dialogue (three prompts on the console), then
// the stages that every run shares (RunCloneStages: the input stage, the inversion
// and factorisation, and the clone file, in this order), then the closing message
// and key. The batch run (BatchRun) and the Python module call RunCloneStages
// without the dialogue.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/console.h"
#include "input/covariance_symmetry.h"
#include "input/input_file.h"
#include "run/clone_pipeline.h"
#include "run/prepared_solution.h"

// The typed count: ParseNumber, rounded to the nearest integer (halves to even)
// as a signed 64-bit integer (a value outside that range gives 0), of which the
// low 32 bits, read as a signed integer, are the count.
std::int32_t CloneCountFromText(std::string_view text);

// How the stages after the dialogue ended.
enum class RunEnd {
  kWritten,              // the clone file is in place
  kSingular,             // the inversion found the covariance singular
  kNotPositiveDefinite,  // the factorisation failed
  kScratchFailed,        // the scratch file could not be written or read
  kCloneFileFailed,      // the clone file could not be written
  kCancelled,            // the progress (or the input stop check) asked to stop: no clone file of this run
};

struct StageOutcome {
  RunEnd end = RunEnd::kWritten;
  std::string error;  // the reason, for the two file failures
  // What the input stage saw, once it has read the file (for a batch run's
  // warning and hints; the dialogue shows none of it): its observations, the
  // parameter count, and the covariance's largest asymmetry beyond its digits.
  InputObservations seen;
  int parameter_count = 0;
  CovarianceAsymmetry asymmetry;
};

// The stages after the dialogue: ReadInputFile into the scratch file with the
// echo, InvertMatrix on inverse_covariance, CholDec, the clone file (WriteCloneFile, the
// clone pipeline, with the generator's deviates). The generator seeds itself from
// `clock` at its first draw. threads = 1 writes the clone file on the calling
// thread; more use that many workers (the same bytes). A singular covariance
// clears the console, shows "Singular Matrix !" and waits for a key; one that is
// not positive definite shows "CholDec Failes!" below the echo. `input_stop` (may
// be empty) is the input stage's stop check (ReadInputFile): when it stops the
// stage, the run ends kCancelled before anything else is done. An allocation
// that fails throws OutOfMemory (a std::bad_alloc) naming the stage: "out of
// memory: could not allocate the memory to read IN into JPLDAT.TMP" or "... to
// write NAME.KRT on N threads (fewer threads, --threads N, need less)"; the
// stage's temporary is removed and an older file left as it was.
StageOutcome RunCloneStages(Console& console, Clock& clock, const std::string& input_name,
                            const std::string& clone_file_name, std::int32_t clone_count,
                            CloneProgress* progress = nullptr, int threads = 1,
                            const StopCheck& input_stop = {});

// The input stage, the inversion and the factorisation, for the runs of every
// sampling scheme: PrepareSolution into s, the scratch file written with the echo.
// Returns true when the run goes on (prepared says how the covariance came out;
// outcome holds what the input stage saw, n and the asymmetry); false when it
// ended: stopped by `input_stop` (kCancelled) or the input stage failed
// (kScratchFailed, outcome.error). An allocation that fails throws OutOfMemory
// "out of memory: could not allocate the memory to read IN into JPLDAT.TMP".
bool PrepareRunSolution(Console& console, const std::string& input_name, const StopCheck& input_stop,
                        PreparedSolution& s, PreparedEnd& prepared, StageOutcome& outcome);

// The ends of a run at a failed covariance, as RunCloneStages shows them, for the
// runs of every sampling scheme: for kSingular the console is cleared, shows
// "Singular Matrix !" and waits for a key; for kNotPositiveDefinite "CholDec
// Failes!" stands below the echo. Sets outcome.end and returns true for those two;
// false (nothing shown) for the other ends.
bool ShowCovarianceFailure(Console& console, PreparedEnd prepared, StageOutcome& outcome);

// What an interactive run that wrote its clone file reports to its caller, which
// says it once the terminal is restored.
struct WrittenCloneFile {
  bool written = false;          // the clone file is in place and the closing key was read
  std::string clone_file_name;   // "NAME.KRT"
  std::int32_t clone_count = 0;  // the count as read from the answer
  // The reading that seeded the generator; empty when it never seeded (no clone
  // was drawn) or when it read differing readings (no one reading repeats the run).
  std::optional<TimeOfDay> reading;
};

// CloneRun: the interactive run, the dialogue on `console` and everything after
// it, the clone file written with `threads` threads (see RunCloneStages). Returns the exit status:
// 0 after the closing message and key, 1 for every end without a clone file
// (three rejected names, a singular or not positive definite covariance, a file
// that cannot be written, an input that ended before an answer: "No answer (end
// of input), no clone file was written"), 130 when Ctrl+C or Esc stopped the writing of the
// clone file (one line says so; no key wait). When `written` is given, it is filled in after the
// closing key of a run that wrote its clone file.
int CloneRun(Console& console, Clock& clock, WrittenCloneFile* written = nullptr, int threads = 1);
