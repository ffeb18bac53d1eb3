/*
 * Turns the outcome of a finished run into the one line its user sees. RunEndText picks the
 * wording by outcome.end and borrows the covariance and older-weights sentences from their own
 * functions, adding that no clone file was written where the borrowed text does not say so.
 */
#include "run/run_end_text.h"

#include "core/printable.h"

std::string RunEndText(const RunOutcome& outcome, const std::string& input_name, const std::string& output_name) {
  const std::string not_written = "; no clone file written";
  switch (outcome.end) {
    case RunEnd::kReady:
    case RunEnd::kWritten:
      return std::string();
    case RunEnd::kSingular:
    case RunEnd::kNotPositiveDefinite:
      return CovarianceFailureText(outcome.end, input_name) + not_written;
    // For these ends outcome.error is already a whole line, so nothing is added; for kNoScheme,
    // RunStages has put "; no clone file written" in it.
    case RunEnd::kInputFailed:
    case RunEnd::kUsage:
    case RunEnd::kNoScheme:
      return outcome.error;
    case RunEnd::kCloneFileFailed:
      return "cannot write " + Printable(CloneFileName(output_name)) + ": " + outcome.error + not_written;
    case RunEnd::kWeightsFileFailed:
      return "cannot write " + Printable(WeightsFileName(output_name)) + ": " + outcome.error + not_written;
    case RunEnd::kOlderWeightsKept:
      return OlderWeightsKeptText(WeightsFileName(output_name), CloneFileName(output_name), outcome.error) +
             not_written;
    case RunEnd::kStopped:
      return "cancelled" + not_written;
  }
  // Each enumerator returns above, so only a value outside RunEnd gets here.
  return "the run ended without a clone file";
}

std::string OlderWeightsKeptText(const std::string& weights_file_name, const std::string& clone_file_name,
                                 const std::string& reason) {
  return "cannot remove " + Printable(weights_file_name) + ", an older run's weights that would not belong to the new " +
         Printable(clone_file_name) + ": " + reason;
}

bool EndedAtTheCovariance(RunEnd end) { return end == RunEnd::kSingular || end == RunEnd::kNotPositiveDefinite; }
