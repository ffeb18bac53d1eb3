// The words of a run that ended without its clone file, shared by the batch run
// (after "orbclone: ") and the Python package (as the exception's text).
#pragma once

#include <string>

#include "run/clone_run.h"

// One line for every end but kWritten ("" for it):
//   kSingular            "the covariance matrix of INPUT is singular; no clone file written"
//   kNotPositiveDefinite "the covariance matrix of INPUT is not positive definite; no clone file written"
//   kScratchFailed       the reason, as the input stage words it
//   kCloneFileFailed     "cannot write NAME.KRT: REASON; no clone file written"
//   kCancelled           "cancelled; no clone file written"
// Names are shown Printable (control bytes as '?'). The hint (HintFor) of a
// covariance that failed is the caller's to add.
std::string RunEndText(const StageOutcome& outcome, const std::string& input_name,
                       const std::string& clone_file_name);

// Whether the run ended at the covariance (singular or not positive definite),
// where HintFor may name a plain cause.
bool EndedAtTheCovariance(RunEnd end);
