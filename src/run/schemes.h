// The sampling schemes of a run (--method WORD, Python's method=WORD): each
// scheme's word, what it takes of a run (a clock, a count), and the values of its
// options. Every branch on the scheme is a switch without a default, so that the
// compiler names each place a new scheme must be handled: here (its word, its
// --help and the words of a written run, what it takes of a run) and RunStages
// (run/run_stages.cpp: its deviate source, the files it writes). Its options are
// rows of the option table (run/run_options.h); its deviate source is a
// DeviateSource in src/stats.
//
//   random  clones drawn from the generator, seeded from the clock reading
//   sigma   the sigma points of the scaled unscented transform, and their weights
//   lov     points along the line of variations
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/real.h"
#include "stats/line_of_variations.h"

enum class SamplingMethod { kRandom, kSigma, kLov };

// The schemes in the order their words are listed ("random, sigma or lov").
inline constexpr SamplingMethod kSamplingMethods[] = {SamplingMethod::kRandom, SamplingMethod::kSigma,
                                                      SamplingMethod::kLov};

// "random", "sigma", "lov": the words of --method (ParseMethod, run/value_rules.h,
// reads them).
const char* MethodName(SamplingMethod method);

// --help's words of the scheme: its usage lines ("       orbclone --input FILE
// ... --method sigma ...") and its paragraph under "Sampling schemes", each line
// ending with LF.
const char* SchemeUsage(SamplingMethod method);
const char* SchemeHelp(SamplingMethod method);

// The words of a written run of the scheme after "wrote NAME.KRT: N clones":
//   random  " (clock HH:MM:SS.mmm)" when there is a reading (none: no clone was
//           drawn, so no reading seeded anything)
//   sigma   " (sigma points; weights in NAME.WTS)"
//   lov     " (line of variations)"
// The other schemes read no clock: `reading` is theirs to leave empty.
std::string SchemeWrittenWords(SamplingMethod method, const std::string& output_name,
                               const std::optional<TimeOfDay>& reading);

// Whether the scheme reads the clock (its generator seeds itself from it): only
// the random clones. The others give the same files every time, and refuse a
// clock reading.
bool ReadsClock(SamplingMethod method);

// Whether a run of the scheme needs a count: all but the sigma points, whose count
// is 2n (known once the input is read; a count given must be 2n).
bool NeedsCount(SamplingMethod method);

// The fewest records after the nominal a run of the scheme takes: 1 for the line
// of variations (its points), 0 for the others.
std::int64_t FewestClones(SamplingMethod method);

// A run's scheme and the values of its options. The values start at the option
// table's defaults (run/run_options.h); each is read only by its own scheme.
struct SchemeOptions {
  SchemeOptions();  // the random clones, every option at its default
  SamplingMethod method = SamplingMethod::kRandom;
  Real alpha{}, beta{}, kappa{};  // sigma: --alpha, --beta, --kappa
  Real lov_sigma{};               // lov: --lov-sigma S_MAX, --lov-spacing, --lov-scaling
  LovSpacing lov_spacing{};
  LovScaling lov_scaling{};
};
