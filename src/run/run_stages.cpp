#include "run/run_stages.h"

#include <charconv>
#include <new>

#include "core/out_of_memory.h"
#include "core/printable.h"
#include "output/weights_file.h"
#include "run/thread_count.h"
#include "stats/deviate_source.h"
#include "stats/line_of_variations.h"
#include "stats/scheme_deviates.h"
#include "stats/uniform.h"

namespace {

// A Real in its shortest form that reads back as itself ("1", "0.001", "-7").
std::string Shortest(Real x) {
  char text[64];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, x);
  return std::string(text, r.ptr);
}

// The dialogue's ends at a failed covariance: for kSingular the console is
// cleared, shows "Singular Matrix !" and waits for a key; for kNotPositiveDefinite
// "CholDec Failes!" stands below the echo. True for those two (nothing is shown
// for the others).
bool ShowCovarianceFailure(Console& console, RunEnd prepared) {
  if (prepared == RunEnd::kSingular) {
    // The echo gives way to the message, which stays until a key is pressed.
    console.ConsoleClear();
    console.ConsoleWrite("Singular Matrix !");
    console.ConsoleNewLine();
    console.ConsoleWaitKey();  // any key; it is discarded
    return true;
  }
  if (prepared == RunEnd::kNotPositiveDefinite) {
    console.ConsoleWrite("CholDec Failes!");  // below the echo, with no key wait
    console.ConsoleNewLine();
    return true;
  }
  return false;
}

RunEnd RunEndOf(PipelineEnd end) {
  switch (end) {
    case PipelineEnd::kDone: return RunEnd::kWritten;
    case PipelineEnd::kFailed: return RunEnd::kCloneFileFailed;
    case PipelineEnd::kStopped: return RunEnd::kStopped;
  }
  return RunEnd::kCloneFileFailed;
}

// What the options say that only n decides, for the sigma points: they exist
// (n + lambda > 0), and a count given is 2n. The line of a refusal, or "".
std::string SigmaPointsRefusal(const SchemeOptions& scheme, int n, std::int64_t count, bool count_given,
                               const std::string& input_name, SigmaPoints& points) {
  std::int32_t status = -1;
  std::string reason;
  MakeSigmaPoints(n, scheme.alpha, scheme.beta, scheme.kappa, points, status, reason);
  if (status != 0) {
    return "--method sigma with --alpha " + Shortest(scheme.alpha) + " --kappa " + Shortest(scheme.kappa) + " for " +
           Printable(input_name) + " (n = " + std::to_string(n) + "): " + reason;
  }
  if (count_given && count != points.records()) {
    return "--count " + std::to_string(count) + " does not fit --method sigma: " + Printable(input_name) +
           " varies n = " + std::to_string(n) + " parameters, so its sigma points are 2n = " +
           std::to_string(points.records()) + " records after the nominal; give --count " +
           std::to_string(points.records()) + " or leave it out";
  }
  return std::string();
}

}  // namespace

std::string CloneFileName(const std::string& output_name) { return output_name + ".KRT"; }

std::string WeightsFileName(const std::string& output_name) { return output_name + ".WTS"; }

std::string WeightsFileText(const SigmaPoints& points) {
  std::string text;
  for (std::int64_t k = 0; k <= points.records(); ++k) {
    Real mean = 0, cov = 0;
    std::int32_t status = -1;
    SigmaPointWeights(points, k, mean, cov, status);
    AppendWeightsLine(text, k, mean, cov);
  }
  return text;
}

RunOutcome RunStages(Console& console, Clock& clock, const std::string& input_name, const std::string& output_name,
                     const SchemeOptions& scheme, std::int64_t count, bool count_given, CloneProgress* progress,
                     int threads, const StopCheck& input_stop) {
  RunOutcome out;
  PreparedSolution s;
  RunEnd prepared;
  try {
    prepared = PrepareSolution(input_name, kScratchFileName, console, s, input_stop);
  } catch (const std::bad_alloc&) {
    // What was had is given back on the way here; the scratch file's temporary
    // is gone with it.
    throw OutOfMemory("out of memory: could not allocate the memory to read " + Printable(input_name) + " into " +
                      kScratchFileName);
  }
  if (prepared == RunEnd::kStopped || prepared == RunEnd::kInputFailed) {
    out.end = prepared;
    out.error = s.error;
    return out;
  }
  const InputData& data = s.data;
  const int n = data.parameter_count;
  out.seen = data.seen;
  out.parameter_count = n;
  out.asymmetry = s.asymmetry;  // found before the factorisation could change anything

  // What the options say that only n decides: checked now, before anything else.
  SigmaPoints points;
  switch (scheme.method) {
    case SamplingMethod::kRandom:
    case SamplingMethod::kLov:
      break;
    case SamplingMethod::kSigma:
      out.error = SigmaPointsRefusal(scheme, n, count, count_given, input_name, points);
      if (!out.error.empty()) {
        out.end = RunEnd::kUsage;
        return out;
      }
      break;
  }
  if (ShowCovarianceFailure(console, prepared)) {
    out.end = prepared;
    return out;
  }

  const std::string clone_file_name = CloneFileName(output_name);
  const auto write = [&](DeviateSource& source, std::int64_t clones, CompanionFile* companion) {
    out.clones = clones;
    return WriteCloneFile(clone_file_name, static_cast<std::int32_t>(clones), data.nominal, n, s.cholesky_factor,
                          data.inverse_covariance, source, threads, out.error, progress, companion);
  };
  // A scheme without weights: an older NAME.WTS goes as NAME.KRT is put in place.
  bool older_weights_kept = false;
  const auto without_weights = [&](DeviateSource& source, std::int64_t clones) {
    CompanionFile none;
    none.name = WeightsFileName(output_name);
    none.written = false;
    const PipelineEnd end = write(source, clones, &none);
    older_weights_kept = end == PipelineEnd::kFailed && none.failed;
    out.older_weights = none.older;
    return end;
  };
  PipelineEnd end = PipelineEnd::kFailed;
  try {
    switch (scheme.method) {
      case SamplingMethod::kRandom: {
        UniformGenerator uniform(clock);
        RandomDeviates source(uniform, n);
        end = without_weights(source, count);
        break;
      }
      case SamplingMethod::kSigma: {
        SigmaPointSource source(points);
        CompanionFile weights;
        weights.name = WeightsFileName(output_name);
        weights.text = WeightsFileText(points);
        end = write(source, points.records(), &weights);
        if (end == PipelineEnd::kFailed && weights.failed) {
          out.end = RunEnd::kWeightsFileFailed;
          return out;
        }
        break;
      }
      case SamplingMethod::kLov: {
        LineOfVariations lov;
        std::int32_t status = -1;
        std::string reason;
        MakeLineOfVariations(n, data.covariance, s.cholesky_factor, scheme.lov_scaling, scheme.lov_spacing, count,
                             scheme.lov_sigma, lov, status, reason);
        if (status != 0) {
          out.end = RunEnd::kNoScheme;
          out.error = "cannot make the line of variations of " + Printable(input_name) + ": " + reason +
                      "; no clone file written";
          return out;
        }
        LovSource source(lov);
        end = without_weights(source, count);
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    // The blocks of the threads are the most the run has (about 320 KB each, a
    // few per thread): with fewer threads it needs less. The clone file's
    // temporary is gone by now, and an older file is as it was.
    const int used = ClampThreads(threads);
    throw OutOfMemory("out of memory: could not allocate the memory to write " + Printable(clone_file_name) +
                      (used > 1 ? " on " + std::to_string(used) + " threads (fewer threads, --threads N, need less)"
                                : std::string()));
  }
  out.end = older_weights_kept ? RunEnd::kOlderWeightsKept : RunEndOf(end);
  return out;
}
