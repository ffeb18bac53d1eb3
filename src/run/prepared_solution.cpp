/*
 * Takes a solution, from an input file or from values in memory, to the point where clones can be
 * drawn. Both PrepareSolution overloads reset the result, fill its data and end in
 * InvertAndFactor, which stops at the first step that fails. The text functions turn the outcome,
 * and what the input stage observed, into words for the caller to show.
 */
#include "run/prepared_solution.h"

#include <cstdint>

#include "core/printable.h"
#include "stats/cholesky.h"
#include "stats/invert.h"

namespace {

// The inversion, then the factorisation of a copy of the covariance.
RunEnd InvertAndFactor(PreparedSolution& s) {
  const int n = s.data.parameter_count;
  std::int32_t status = 0;
  // The result replaces the input in the same matrix, so inverse_covariance must hold the
  // covariance on entry; the overload for given values copies it there first.
  InvertMatrix(n, s.data.inverse_covariance, status);
  if (status != 0) return RunEnd::kSingular;
  Matrix work = s.data.covariance;  // CholDec works in it in place
  s.cholesky_factor = Matrix(n);
  status = 0;
  CholDec(n, work, s.cholesky_factor, status);
  return status != 0 ? RunEnd::kNotPositiveDefinite : RunEnd::kReady;
}

}  // namespace

RunEnd PrepareSolution(const std::string& input_name, const std::string& scratch_name, Console& console,
                            PreparedSolution& s, const StopCheck& stop) {
  s = PreparedSolution{};
  bool stopped = false;
  StopCheck watched;
  // ReadInputFile returns false for a stop and for a failure alike. The wrapper keeps the latest
  // answer of stop, which tells kStopped from kInputFailed below. Without a stop check, stopped
  // stays false.
  if (stop) watched = [&stop, &stopped] { return stopped = stop(); };
  if (!ReadInputFile(input_name, scratch_name, console, s.data, s.error, watched)) {
    return stopped ? RunEnd::kStopped : RunEnd::kInputFailed;
  }
  // Filled in before the inversion, so a caller has the asymmetry to report even when the end is
  // kSingular or kNotPositiveDefinite.
  s.asymmetry = FindCovarianceAsymmetry(s.data.parameter_count, s.data.covariance, s.data.covariance_unit);
  return InvertAndFactor(s);
}

RunEnd PrepareSolution(const NominalElements& nominal, const Matrix& covariance, PreparedSolution& s) {
  // The reset comes before the arguments are read, so nominal and covariance must not refer into s
  // itself.
  s = PreparedSolution{};
  const int n = covariance.size();
  s.data.nominal = nominal;
  s.data.parameter_count = n;
  s.data.covariance = covariance;
  s.data.inverse_covariance = covariance;
  s.data.covariance_unit = Matrix(n);
  return InvertAndFactor(s);
}

std::string CovarianceFailureText(RunEnd end, const std::string& source) {
  switch (end) {
    case RunEnd::kSingular:
      return "the covariance matrix of " + Printable(source) + " is singular";
    case RunEnd::kNotPositiveDefinite:
      return "the covariance matrix of " + Printable(source) + " is not positive definite";
    case RunEnd::kReady:
    case RunEnd::kWritten:
    case RunEnd::kInputFailed:
    case RunEnd::kStopped:
    case RunEnd::kUsage:
    case RunEnd::kNoScheme:
    case RunEnd::kCloneFileFailed:
    case RunEnd::kWeightsFileFailed:
    case RunEnd::kOlderWeightsKept:
      break;
  }
  return std::string();
}

const char* HintFor(const InputObservations& seen) {
  // The first match wins: a file read as one line may also yield no numbers, and then the line
  // ends are the cause worth naming.
  if (!seen.cr_line_end && seen.lone_line_feed) return "the file has no CR line ends, so it is read as one line";
  if (seen.covariance_not_finite) return "the covariance holds a value that is not finite";
  if (seen.covariance_numbers == 0) return "no covariance numbers were read";
  return nullptr;
}

std::string UnreadableInputText(const std::string& input_name, const std::string& reason) {
  return "cannot read input file '" + Printable(input_name) + "': " + reason;
}
