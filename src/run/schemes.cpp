/*
 * Answers, for a given sampling method, what the command line and a run need to know about it: its
 * word, its help, the closing words of a written run, and whether it takes a clock or a count.
 * Each function is a stateless switch on the method, independent of the others, so a new scheme
 * needs a case in each. The return after a switch is reached only by a value outside the
 * enumeration.
 */
#include "run/schemes.h"

#include "core/printable.h"
#include "platform/system_clock.h"
#include "run/run_stages.h"

const char* MethodName(SamplingMethod method) {
  switch (method) {
    case SamplingMethod::kRandom: return "random";
    case SamplingMethod::kSigma: return "sigma";
    case SamplingMethod::kLov: return "lov";
  }
  return "random";
}

const char* SchemeUsage(SamplingMethod method) {
  switch (method) {
    case SamplingMethod::kRandom:
      return "       orbclone --input FILE --output NAME --count N [--clock HH:MM:SS.mmm] [--quiet]\n"
             "                [--threads N]\n";
    case SamplingMethod::kSigma:
      return "       orbclone --input FILE --output NAME --method sigma [--alpha A] [--beta B]\n"
             "                [--kappa K] [--count 2n] [--quiet] [--threads N]\n";
    case SamplingMethod::kLov:
      return "       orbclone --input FILE --output NAME --method lov --count N\n"
             "                [--lov-sigma S] [--lov-spacing uniform|probability]\n"
             "                [--lov-scaling sigma|none] [--quiet] [--threads N]\n";
  }
  return "";
}

const char* SchemeHelp(SamplingMethod method) {
  switch (method) {
    case SamplingMethod::kRandom:
      return "  random  N clones x0 + L z, z standard normal from the generator: a random\n"
             "          sample, for statistics of anything computed from the clones.\n";
    // With n = 6 and A = 1, B = 2, K = 0: lambda = 0 and s = sqrt(6), so Wm0 = 0, Wc0 = 0 + 1 - 1
    // + 2 = 2, and each of the 12 other records weighs 1/12.
    case SamplingMethod::kSigma:
      return "  sigma   the 2n points x0 + s L[:,i] (records 1..n) and x0 - s L[:,i]\n"
             "          (n+1..2n), lambda = A^2 (n + K) - n, s = sqrt(n + lambda); weights\n"
             "          Wm0 = lambda / (n + lambda), Wc0 = Wm0 + 1 - A^2 + B, every other\n"
             "          1 / (2 (n + lambda)), one line per record in NAME.WTS. Propagate the\n"
             "          2n + 1 orbits and take their weighted mean and covariance: the\n"
             "          unscented transform, a few orbits instead of thousands. n + lambda\n"
             "          must be above 0; a --count other than 2n is refused (both checked\n"
             "          once the input is read, exit 2).\n";
    // With N = 5 and S = 3 the uniform rule gives -3, -1.5, 0, 1.5, 3, both ends included. The
    // probability rule takes the middle of N equal slices of probability, so its points stay
    // strictly between -S and S, and N = 1 gives 0.
    case SamplingMethod::kLov:
      return "  lov     N points x0 + sigma_k d along the weak direction d = sqrt(l1) S v1,\n"
             "          (l1, v1) the largest eigenpair of S^-1 C S^-1 (S = diag(sqrt(C_ii)),\n"
             "          or I with --lov-scaling none), at squared distance sigma_k^2;\n"
             "          uniform: sigma_k = -S + 2 S (k - 1) / (N - 1); probability:\n"
             "          sigma_k = Phi^-1(Phi(-S) + (k - 1/2) (Phi(S) - Phi(-S)) / N). For\n"
             "          following the uncertainty where it is widest (close approaches,\n"
             "          impact searches) with few orbits.\n";
  }
  return "";
}

std::string SchemeWrittenWords(SamplingMethod method, const std::string& output_name,
                               const std::optional<TimeOfDay>& reading) {
  switch (method) {
    case SamplingMethod::kRandom: {
      if (!reading) return std::string();
      // Twelve characters of HH:MM:SS.mmm and the terminator, which the concatenation below relies
      // on.
      char text[13];
      FormatClockReading(*reading, text);
      return std::string(" (clock ") + text + ")";
    }
    case SamplingMethod::kSigma:
      return " (sigma points; weights in " + Printable(WeightsFileName(output_name)) + ")";
    case SamplingMethod::kLov:
      return " (line of variations)";
  }
  return std::string();
}

bool ReadsClock(SamplingMethod method) {
  switch (method) {
    case SamplingMethod::kRandom: return true;
    case SamplingMethod::kSigma:
    case SamplingMethod::kLov: return false;
  }
  return false;
}

bool NeedsCount(SamplingMethod method) {
  switch (method) {
    case SamplingMethod::kRandom:
    case SamplingMethod::kLov: return true;
    case SamplingMethod::kSigma: return false;
  }
  return true;
}

std::int64_t FewestClones(SamplingMethod method) {
  switch (method) {
    case SamplingMethod::kRandom:
    // A lower bound only: a sigma count that passes it must still equal 2n once the input is read.
    case SamplingMethod::kSigma: return 0;
    case SamplingMethod::kLov: return 1;
  }
  return 0;
}
