// A solution made ready to draw clones from, as every run makes it: the input
// read (or a solution given as values), its covariance checked for symmetry,
// inverted and factorised; and the words for the ways that fails. The command
// line, the dialogue, the Python package and the benchmarks all come this way.
#pragma once

#include <string>

#include "core/console.h"
#include "core/elements.h"
#include "core/real.h"
#include "input/covariance_symmetry.h"
#include "input/input_file.h"

// How a run ended, or how far PrepareSolution came: one enum for the two, since a
// run ends where its preparation does whenever that fails.
enum class RunEnd {
  kReady,                // PrepareSolution: inverted and factorised, the clones can be drawn (no run ends so)
  kWritten,              // the run's files are in place
  kInputFailed,          // the scratch file could not be written or read (the reason in `error`)
  kSingular,             // InvertMatrix found the covariance singular
  kNotPositiveDefinite,  // CholDec found it not positive definite
  kStopped,              // a stop check (the input stage's, or the progress) said so: no file of this run is left
  kUsage,                // the scheme's options do not fit the input (the count for 2n, n + lambda <= 0)
  kNoScheme,             // the scheme cannot be made for this covariance (no line of variations)
  kCloneFileFailed,      // the clone file could not be written, or the threads stalled
  kWeightsFileFailed,    // the sigma points' weights file could not be written: neither file is in place
  kOlderWeightsKept,     // a run without weights: an older NAME.WTS may not be removed, so no clone file is put in place
};

struct PreparedSolution {
  // As the input stage left it (or as given), but inverse_covariance, which holds
  // the inverse once the inversion has succeeded. The covariance stays as read:
  // the factorisation works on a copy of it.
  InputData data;
  Matrix cholesky_factor;         // L, when kReady
  CovarianceAsymmetry asymmetry;  // the covariance's largest asymmetry beyond its written digits
  std::string error;              // the one-line reason, for kInputFailed
};

// ReadInputFile of `input_name` into the scratch file `scratch_name`, with the
// echo on `console` and the stop check `stop` (see ReadInputFile; true gives
// kStopped); FindCovarianceAsymmetry (before anything changes the matrices);
// InvertMatrix on inverse_covariance; CholDec of the covariance. Stops at the
// first failure: kReady, kInputFailed, kStopped, kSingular or kNotPositiveDefinite.
// Shows nothing beyond the input stage's echo: each caller says a failure in its
// own words (the dialogue's "Singular Matrix !" and "CholDec Failes!", or
// CovarianceFailureText).
RunEnd PrepareSolution(const std::string& input_name, const std::string& scratch_name, Console& console,
                            PreparedSolution& solution, const StopCheck& stop = {});

// The same for a solution given as values: `nominal` and the n x n `covariance`
// (n = covariance.size()). Values made in a program have no written digits to
// judge their symmetry by: `asymmetry` stays not found.
RunEnd PrepareSolution(const NominalElements& nominal, const Matrix& covariance, PreparedSolution& solution);

// For kSingular and kNotPositiveDefinite: "the covariance matrix of SOURCE is
// singular", "the covariance matrix of SOURCE is not positive definite"; "" for
// the other ends. Here and below a name is shown Printable (control bytes as '?').
std::string CovarianceFailureText(RunEnd end, const std::string& source);

// The hint a run adds after a singular or not positive definite covariance when
// the input stage saw a plain cause (LF line ends only, a value that is not
// finite, no covariance numbers at all), or nullptr.
const char* HintFor(const InputObservations& seen);

// "cannot read input file 'NAME': REASON", for an input that CheckReadable
// refuses (or whose reading fails).
std::string UnreadableInputText(const std::string& input_name, const std::string& reason);
