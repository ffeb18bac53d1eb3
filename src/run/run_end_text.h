// The words of a run that ended without its files, shared by the batch run (after
// "orbclone: ") and the Python package (as the exception's text).
#pragma once

#include <string>

#include "run/prepared_solution.h"
#include "run/run_stages.h"

// One line for every end but kWritten ("" for it, and for kReady):
//   kSingular            "the covariance matrix of INPUT is singular; no clone file written"
//   kNotPositiveDefinite "the covariance matrix of INPUT is not positive definite; no clone file written"
//   kInputFailed         the reason, as the input stage words it
//   kCloneFileFailed     "cannot write NAME.KRT: REASON; no clone file written"
//   kWeightsFileFailed   "cannot write NAME.WTS: REASON; no clone file written"
//   kOlderWeightsKept    OlderWeightsKeptText + "; no clone file written"
//   kStopped             "cancelled; no clone file written"
//   kUsage, kNoScheme    the run's own line (outcome.error)
// NAME is the output name. Names are shown Printable (control bytes as '?'). The
// hint (HintFor) of a covariance that failed is the caller's to add.
std::string RunEndText(const RunOutcome& outcome, const std::string& input_name, const std::string& output_name);

// Why a run without weights wrote no clone file beside an older weights file:
// "cannot remove WEIGHTS, an older run's weights that would not belong to the new
// CLONES: REASON" (the names of the two files, shown Printable).
std::string OlderWeightsKeptText(const std::string& weights_file_name, const std::string& clone_file_name,
                                 const std::string& reason);

// Whether the run ended at the covariance (singular or not positive definite),
// where HintFor may name a plain cause.
bool EndedAtTheCovariance(RunEnd end);
