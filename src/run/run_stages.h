// RunStages: one run of any sampling scheme after its answers, the one engine of
// the dialogue, the batch run and Python's run(): the input stage with its echo,
// the inversion and the factorisation (PrepareSolution), what only the parameter
// count decides of the scheme's options, then the clone file through the clone
// pipeline (run/clone_pipeline.h) with the scheme's deviate source:
//   random  a generator seeded from `clock` at its first draw, and RandomDeviates
//   sigma   SigmaPointSource; NAME.WTS (the weights) beside NAME.KRT, the two put
//           in place as one (both or neither); no clock is read
//   lov     LovSource; no clock is read
// A clone file has no weights but its own: a random run or a line of variations
// removes an older NAME.WTS (a regular file) in the commit that puts NAME.KRT in
// place, and refuses to write NAME.KRT beside one that it may not remove
// (kOlderWeightsKept); an entry that holds no weights (a folder, FIFO, a link to
// no file) is left (CompanionFile, OutputFile::CommitWithout).
// Every thread count gives the same files.
//
// What cannot be checked before the input is read (the sigma points' count 2n, and
// whether n + lambda > 0) is checked as soon as it is read: after the input stage
// and its echo, before anything is factorised or any clone file is opened; such a
// run ends kUsage.
#pragma once

#include <cstdint>
#include <string>

#include "core/clock.h"
#include "core/console.h"
#include "core/stop_check.h"
#include "input/covariance_symmetry.h"
#include "input/input_file.h"
#include "run/clone_pipeline.h"
#include "run/prepared_solution.h"
#include "run/schemes.h"
#include "stats/sigma_points.h"

// The clone file's and the weights file's names beside the output name: NAME.KRT
// and NAME.WTS.
std::string CloneFileName(const std::string& output_name);
std::string WeightsFileName(const std::string& output_name);

// The weights file's text: the lines of records 0 to 2n (output/weights_file.h).
std::string WeightsFileText(const SigmaPoints& points);

// How a run ended, and what its input stage saw.
struct RunOutcome {
  RunEnd end = RunEnd::kWritten;
  // kInputFailed, kCloneFileFailed, kWeightsFileFailed, kOlderWeightsKept: the
  // reason; kUsage and kNoScheme: the whole line (RunEndText words every end).
  std::string error;
  // What the input stage saw, once it has read the file (for a batch run's
  // warning and hints; the dialogue shows none of it): its observations, the
  // parameter count, and the covariance's largest asymmetry beyond its digits.
  InputObservations seen;
  int parameter_count = 0;
  CovarianceAsymmetry asymmetry;
  std::int64_t clones = 0;  // kWritten: the records after the nominal (the count a random run was given)
  // kWritten by a scheme without weights: what stood under NAME.WTS (an older run's
  // weights, removed; or an entry that holds none, left), for the run's note
  // (OlderWeightsText).
  OlderFile older_weights;
};

// The run. `count`: the records after the nominal: the random clones (a negative
// count, as the dialogue may give, writes the header alone), the points of the
// line of variations (at least 1); the sigma points' only when count_given, and
// then it must be 2n. The clone file is CloneFileName(output_name). threads = 1
// writes on the calling thread; more use that many workers (the same bytes).
// progress (may be null) is told how far the writing came and asked whether to
// stop; `input_stop` (may be empty) is the input stage's stop check: either
// stopping ends the run kStopped, with no file of this run.
//
// The dialogue's words at a failed covariance are shown here: a singular one
// clears the console, shows "Singular Matrix !" and waits for a key; one that is
// not positive definite shows "CholDec Failes!" below the echo.
//
// An allocation that fails throws OutOfMemory (a std::bad_alloc) naming the stage:
// "out of memory: could not allocate the memory to read IN into JPLDAT.TMP" or
// "... to write NAME.KRT on N threads (fewer threads, --threads N, need less)";
// the stage's temporary is removed and an older file left as it was.
RunOutcome RunStages(Console& console, Clock& clock, const std::string& input_name, const std::string& output_name,
                     const SchemeOptions& scheme, std::int64_t count, bool count_given,
                     CloneProgress* progress = nullptr, int threads = 1, const StopCheck& input_stop = {});
