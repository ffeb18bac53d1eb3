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
    case RunEnd::kInputFailed:
    case RunEnd::kUsage:
    case RunEnd::kNoScheme:
      return outcome.error;
    case RunEnd::kCloneFileFailed:
      return "cannot write " + Printable(CloneFileName(output_name)) + ": " + outcome.error + not_written;
    case RunEnd::kWeightsFileFailed:
      return "cannot write " + Printable(WeightsFileName(output_name)) + ": " + outcome.error + not_written;
    case RunEnd::kStopped:
      return "cancelled" + not_written;
  }
  return "the run ended without a clone file";
}

bool EndedAtTheCovariance(RunEnd end) { return end == RunEnd::kSingular || end == RunEnd::kNotPositiveDefinite; }
