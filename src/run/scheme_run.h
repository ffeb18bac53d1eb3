// The runs of the deterministic sampling schemes: the sigma points of the scaled
// unscented transform and the line of variations (doc/sampling.md). The same
// stages as a random run (the input stage, the inversion, the factorisation, the
// clone file through the clone pipeline), with the scheme's deviate source
// (stats/scheme_deviates.h) in place of the generator: no clock is read, and the
// records are the same for every thread count. The sigma points' run writes
// NAME.WTS beside NAME.KRT, the two put in place as one (both or neither).
//
// What cannot be checked before the input is read (the parameter count n decides
// the sigma points' count 2n, and whether n + lambda > 0) is checked as soon as it
// is read: after the input stage and its echo, before anything is factorised or
// any clone file is opened; such a run ends as a usage error.
#pragma once

#include <cstdint>
#include <string>

#include "core/console.h"
#include "core/real.h"
#include "run/clone_pipeline.h"
#include "run/clone_run.h"
#include "stats/line_of_variations.h"
#include "stats/sigma_points.h"

enum class SamplingMethod { kRandom, kSigma, kLov };

// A run's scheme and its parameters, as --method and the options of each scheme
// give them (the defaults are the options' defaults).
struct SchemeOptions {
  SamplingMethod method = SamplingMethod::kRandom;
  Real alpha = 1;  // --alpha, --beta, --kappa (sigma)
  Real beta = 2;
  Real kappa = 0;
  Real lov_sigma = 3;  // --lov-sigma S_MAX, --lov-spacing, --lov-scaling (lov)
  LovSpacing lov_spacing = LovSpacing::kUniform;
  LovScaling lov_scaling = LovScaling::kSigma;
};

// "random", "sigma", "lov": the words of --method.
const char* MethodName(SamplingMethod method);

// The weights file's name beside the clone file's: NAME.KRT gives NAME.WTS (the
// output name with ".WTS").
std::string WeightsFileName(const std::string& output_name);

// The weights file's text: the lines of records 0 to 2n (output/weights_file.h).
std::string WeightsFileText(const SigmaPoints& points);

// How a scheme's run ended beyond the ends every run shares.
enum class SchemeEnd {
  kStages,      // as outcome.stage says (written, a failed covariance, a file, ...)
  kUsage,       // the options do not fit the input (the count for 2n, n + lambda <= 0)
  kNoScheme,    // the scheme cannot be made for this covariance (no line of variations)
};

struct SchemeOutcome {
  SchemeEnd end = SchemeEnd::kStages;
  StageOutcome stage;          // the input stage's observations, and how the stages ended
  std::string message;         // for kUsage and kNoScheme: one line
  std::int64_t clones = 0;     // the records after the nominal, when written
  bool weights_failed = false; // kCloneFileFailed: it was the weights file that could not be written
};

// The stages of a scheme's run. `count`: the records after the nominal (the
// line of variations' points; for the sigma points only when count_given, and then
// it must be 2n). The clone file is output_name + ".KRT", the weights file
// WeightsFileName(output_name). threads as for RunCloneStages.
SchemeOutcome RunSchemeStages(Console& console, const std::string& input_name, const std::string& output_name,
                              const SchemeOptions& scheme, std::int64_t count, bool count_given,
                              CloneProgress* progress = nullptr, int threads = 1,
                              const StopCheck& input_stop = {});

// The line of a written run: "wrote NAME.KRT: 12 clones (sigma points; weights in
// NAME.WTS)", "wrote NAME.KRT: 100 clones (line of variations)": no clock, since
// none was read.
std::string SchemeWrittenText(const std::string& output_name, const SchemeOptions& scheme, std::int64_t clones);

// The line of every other end ("" for a written run): the message of kUsage and
// kNoScheme, RunEndText for the stages' ends, "cannot write NAME.WTS: REASON; no
// clone file written" when the weights file failed.
std::string SchemeEndText(const SchemeOutcome& outcome, const std::string& input_name,
                          const std::string& output_name);
