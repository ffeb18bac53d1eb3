/*
 * Puts the end of a run into one line, taking the covariance wording from CovarianceFailureText
 * and adding that no clone file was written.
 */
#include "run/run_end_text.h"

#include "core/printable.h"
#include "run/prepared_solution.h"

std::string RunEndText(const StageOutcome& outcome, const std::string& input_name,
                       const std::string& clone_file_name) {
  const std::string not_written = "; no clone file written";
  switch (outcome.end) {
    case RunEnd::kWritten:
      return std::string();
    case RunEnd::kSingular:
      return CovarianceFailureText(PreparedEnd::kSingular, input_name) + not_written;
    case RunEnd::kNotPositiveDefinite:
      return CovarianceFailureText(PreparedEnd::kNotPositiveDefinite, input_name) + not_written;
    case RunEnd::kScratchFailed:
      // The input stage's reason goes out as it stands, without the not_written ending.
      return outcome.error;
    case RunEnd::kCloneFileFailed:
      return "cannot write " + Printable(clone_file_name) + ": " + outcome.error + not_written;
    case RunEnd::kCancelled:
      return "cancelled" + not_written;
  }
  // Reached only when the end matches none of the cases above, so the caller still gets a sentence
  // and not an empty string.
  return "the run ended without a clone file";
}

bool EndedAtTheCovariance(RunEnd end) { return end == RunEnd::kSingular || end == RunEnd::kNotPositiveDefinite; }
