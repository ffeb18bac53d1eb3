/*
 * Runs the sigma points or the line of variations from input file to clone file, and words how the
 * run ended. RunSchemeStages fills one SchemeOutcome in order: the input stage, the checks that
 * need the parameter count, the covariance's failure, then the clone pipeline with the scheme's
 * deviate source. An early return leaves later fields at their defaults, so the scheme's own end
 * has to be tested before the stage's, as SchemeEndText does.
 */
#include "run/scheme_run.h"

#include <charconv>

#include "core/out_of_memory.h"
#include "core/printable.h"
#include "input/input_file.h"
#include "output/weights_file.h"
#include "run/prepared_solution.h"
#include "run/run_end_text.h"
#include "run/written_report.h"
#include "stats/scheme_deviates.h"

namespace {

// A Real in its shortest form that reads back as itself ("1", "0.001", "-7").
std::string Shortest(Real x) {
  // The plain form of to_chars takes the shorter of fixed and scientific notation, so 64
  // characters hold any value. It writes no terminator, hence the string is built up to r.ptr.
  char text[64];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, x);
  return std::string(text, r.ptr);
}

RunEnd RunEndOf(PipelineEnd end) {
  switch (end) {
    case PipelineEnd::kDone: return RunEnd::kWritten;
    case PipelineEnd::kFailed: return RunEnd::kCloneFileFailed;
    case PipelineEnd::kStopped: return RunEnd::kCancelled;
  }
  // Reached only by a value outside the enumeration; counting it as a failure keeps it from being
  // reported as written.
  return RunEnd::kCloneFileFailed;
}

}  // namespace

const char* MethodName(SamplingMethod method) {
  switch (method) {
    case SamplingMethod::kRandom: return "random";
    case SamplingMethod::kSigma: return "sigma";
    case SamplingMethod::kLov: return "lov";
  }
  return "random";
}

std::string WeightsFileName(const std::string& output_name) { return output_name + ".WTS"; }

std::string WeightsFileText(const SigmaPoints& points) {
  std::string text;
  // The bound is inclusive because records() leaves out the nominal: with n = 6 it is 12, and 13
  // lines are written, record 0 first.
  for (std::int64_t k = 0; k <= points.records(); ++k) {
    Real mean = 0, cov = 0;
    std::int32_t status = -1;
    SigmaPointWeights(points, k, mean, cov, status);
    AppendWeightsLine(text, k, mean, cov);
  }
  return text;
}

SchemeOutcome RunSchemeStages(Console& console, const std::string& input_name, const std::string& output_name,
                              const SchemeOptions& scheme, std::int64_t count, bool count_given,
                              CloneProgress* progress, int threads, const StopCheck& input_stop) {
  SchemeOutcome out;
  StageOutcome& stage = out.stage;
  PreparedSolution s;
  PreparedEnd prepared;
  // On false, out.end is still kStages, so the end is told from what is in stage. True does not
  // yet mean a usable factor: prepared is judged further down.
  if (!PrepareRunSolution(console, input_name, input_stop, s, prepared, stage)) return out;
  const InputData& data = s.data;
  const int n = data.parameter_count;

  // What the options say that only n decides: checked now, before anything else.
  SigmaPoints points;
  // These checks stand before ShowCovarianceFailure, so options that do not fit are reported even
  // when the covariance fails too.
  if (scheme.method == SamplingMethod::kSigma) {
    std::int32_t status = -1;
    std::string reason;
    MakeSigmaPoints(n, scheme.alpha, scheme.beta, scheme.kappa, points, status, reason);
    if (status != 0) {
      out.end = SchemeEnd::kUsage;
      out.message = "--method sigma with --alpha " + Shortest(scheme.alpha) + " --kappa " + Shortest(scheme.kappa) +
                    " for " + Printable(input_name) + " (n = " + std::to_string(n) + "): " + reason;
      return out;
    }
    // For n = 6 only 12 passes; without count_given, count is ignored and 2n is used.
    if (count_given && count != points.records()) {
      out.end = SchemeEnd::kUsage;
      out.message = "--count " + std::to_string(count) + " does not fit --method sigma: " + Printable(input_name) +
                    " varies n = " + std::to_string(n) + " parameters, so its sigma points are 2n = " +
                    std::to_string(points.records()) + " records after the nominal; give --count " +
                    std::to_string(points.records()) + " or leave it out";
      return out;
    }
  }
  if (ShowCovarianceFailure(console, prepared, stage)) return out;

  const std::string clone_file_name = output_name + ".KRT";
  PipelineEnd end = PipelineEnd::kFailed;
  try {
    if (scheme.method == SamplingMethod::kSigma) {
      SigmaPointSource source(points);
      CompanionFile weights{WeightsFileName(output_name), WeightsFileText(points), false};
      // Set before the write, so it also holds a number after a failed or stopped run; it counts
      // written records only when stage.end is kWritten.
      out.clones = points.records();
      end = WriteCloneFile(clone_file_name, static_cast<std::int32_t>(out.clones), data.nominal, n, s.cholesky_factor,
                           data.inverse_covariance, source, threads, stage.error, progress, &weights);
      // A failed end alone does not say which of the two files failed; this flag lets
      // SchemeEndText name the right one.
      out.weights_failed = weights.failed;
    } else {
      LineOfVariations lov;
      std::int32_t status = -1;
      std::string reason;
      MakeLineOfVariations(n, data.covariance, s.cholesky_factor, scheme.lov_scaling, scheme.lov_spacing, count,
                           scheme.lov_sigma, lov, status, reason);
      // The pipeline has not been called yet, which is what makes the closing words of the message
      // true.
      if (status != 0) {
        out.end = SchemeEnd::kNoScheme;
        out.message = "cannot make the line of variations of " + Printable(input_name) + ": " + reason +
                      "; no clone file written";
        return out;
      }
      LovSource source(lov);
      out.clones = count;
      end = WriteCloneFile(clone_file_name, static_cast<std::int32_t>(count), data.nominal, n, s.cholesky_factor,
                           data.inverse_covariance, source, threads, stage.error, progress);
    }
  } catch (const std::bad_alloc&) {
    // As for the random clones: the clone file's temporary is gone by now, and an
    // older file is as it was.
    const int used = ClampThreads(threads);
    // The number named is the clamped one, and the advice to use fewer threads is left out when it
    // is already 1.
    throw OutOfMemory("out of memory: could not allocate the memory to write " + Printable(clone_file_name) +
                      (used > 1 ? " on " + std::to_string(used) + " threads (fewer threads, --threads N, need less)"
                                : std::string()));
  }
  stage.end = RunEndOf(end);
  return out;
}

std::string SchemeWrittenText(const std::string& output_name, const SchemeOptions& scheme, std::int64_t clones) {
  std::string text = WrittenText(output_name + ".KRT", clones, std::nullopt);
  if (scheme.method == SamplingMethod::kSigma) {
    text += " (sigma points; weights in " + WeightsFileName(output_name) + ")";
  } else {
    text += " (line of variations)";
  }
  return text;
}

std::string SchemeEndText(const SchemeOutcome& outcome, const std::string& input_name,
                          const std::string& output_name) {
  if (outcome.end != SchemeEnd::kStages) return outcome.message;
  if (outcome.stage.end == RunEnd::kCloneFileFailed && outcome.weights_failed) {
    return "cannot write " + Printable(WeightsFileName(output_name)) + ": " + outcome.stage.error +
           "; no clone file written";
  }
  return RunEndText(outcome.stage, input_name, output_name + ".KRT");
}
