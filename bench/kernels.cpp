// The hot kernels of a clone run, one benchmark each: the digit generation, the
// clone-file mask, the plain form, the generator, the normal deviates, the record
// step for n = 9 and the number parsing. The values are those a run of the 9-parameter
// sample formats, so the branches are taken as often as in a real run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/console.h"
#include "input/input_file.h"
#include "input/number_parse.h"
#include "output/clone_file.h"
#include "output/decimal_digits.h"
#include "output/picture_format.h"
#include "output/plain_number.h"
#include "platform/scratch_folder.h"
#include "run/prepared_solution.h"
#include "stats/normal.h"
#include "stats/record_step.h"
#include "stats/uniform.h"

namespace {

class SilentConsole : public Console {
 public:
  void ConsoleSetup() override {}
  void ConsoleClear() override {}
  void ConsoleWrite(std::string_view) override {}
  void ConsoleNewLine() override {}
  std::string ConsoleReadLine() override { return {}; }
  std::string ConsoleWaitKey() override { return "x"; }
};

// The 9-parameter sample, read, inverted and factorised as a run does it.
struct Sample {
  InputData data;
  Matrix factor;
  int n = 0;

  Sample() {
    ScratchFolder folder;
    if (folder.Create() != 0) std::abort();
    SilentConsole console;
    PreparedSolution prepared;
    const PreparedEnd end =
        PrepareSolution(ORBCLONE_SOURCE_DIR "/samples/67p_9.txt", folder.File(kScratchFileName), console, prepared);
    if (end != PreparedEnd::kReady || prepared.data.parameter_count != 9) {
      std::fprintf(stderr, "cannot prepare the sample: %s\n",
                   end == PreparedEnd::kInputFailed ? prepared.error.c_str() : "not a 9-parameter solution");
      std::abort();
    }
    data = prepared.data;
    factor = prepared.cholesky_factor;
    n = data.parameter_count;
  }
};

const Sample& TheSample() {
  static const Sample sample;
  return sample;
}

// The values a run formats: per record the six masked elements and the three
// plain non-gravitational parameters of 4096 clones of the sample.
struct RunValues {
  std::vector<Real> masked;  // e, i, w, node, q, Tp
  std::vector<Real> plain;   // A1, A2, A3

  RunValues() {
    const Sample& s = TheSample();
    FixedClock clock(TimeOfDay{12, 0, 0, 0});
    UniformGenerator uniform(clock);
    NormalDeviate normal(uniform);
    RecordStep step(s.n, s.factor, s.data.inverse_covariance, normal);
    const NominalElements& v = s.data.nominal;
    Vector d(s.n);
    std::int32_t code = 0;
    for (int k = 1; k <= 4096; ++k) {
      step.Run(k, d, code);
      for (Real x : {v.e + d(1), v.i + d(6), v.w + d(5), v.node + d(4), v.q + d(2), v.tp + d(3)}) {
        masked.push_back(x);
      }
      for (Real x : {v.a1 + d(7), v.a2 + d(8), v.a3 + d(9)}) plain.push_back(x);
    }
  }
};

const RunValues& Values() {
  static const RunValues values;
  return values;
}

void BM_DecimalDigits19(benchmark::State& state) {
  const std::vector<Real>& xs = Values().masked;
  std::size_t i = 0;
  for (auto _ : state) {
    DigitRecord r = DecimalDigits(xs[i], 19);
    benchmark::DoNotOptimize(r);
    if (++i == xs.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecimalDigits19);

void BM_DecimalDigits15(benchmark::State& state) {
  const std::vector<Real>& xs = Values().plain;
  std::size_t i = 0;
  for (auto _ : state) {
    DigitRecord r = DecimalDigits(xs[i], 15);
    benchmark::DoNotOptimize(r);
    if (++i == xs.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecimalDigits15);

// The digit generation as the number texts call it: N, E and the sign only.
void BM_DecimalDigitsOf(benchmark::State& state) {
  const std::vector<Real>& xs = Values().masked;
  std::size_t i = 0;
  for (auto _ : state) {
    DecimalSignificand r = DecimalDigitsOf(xs[i]);
    benchmark::DoNotOptimize(r);
    if (++i == xs.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecimalDigitsOf);

// As the clone file calls it: on a sum just computed (nominal value plus offset).
void BM_DecimalDigitsOfSum(benchmark::State& state) {
  const std::vector<Real>& xs = Values().masked;
  std::size_t i = 0;
  Real offset = 0;
  for (auto _ : state) {
    DecimalSignificand r = DecimalDigitsOf(xs[i] + offset);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(offset);
    if (++i == xs.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecimalDigitsOfSum);

// The same with the scaling and rounding done in Real arithmetic, as written.
void BM_DecimalDigitsInReal(benchmark::State& state) {
  const std::vector<Real>& xs = Values().masked;
  std::size_t i = 0;
  for (auto _ : state) {
    DecimalSignificand r = DecimalDigitsInReal(xs[i]);
    benchmark::DoNotOptimize(r);
    if (++i == xs.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecimalDigitsInReal);

// One value through the clone-file mask, the mask parsed once (as the writer does).
void BM_CloneMaskValue(benchmark::State& state) {
  const std::vector<Real>& xs = Values().masked;
  const PictureMask mask("##.#################^^^^ ");
  std::string out;
  out.reserve(4096);
  std::size_t i = 0;
  for (auto _ : state) {
    if (out.size() > 4000) out.clear();
    mask.Append(out, &xs[i], 1);
    benchmark::DoNotOptimize(out.data());
    if (++i == xs.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CloneMaskValue);

// The clone file's fast path for the same mask, into a plain buffer.
void BM_WriteCloneMaskValue(benchmark::State& state) {
  const std::vector<Real>& xs = Values().masked;
  char out[kCloneMaskRoom];
  std::size_t i = 0;
  for (auto _ : state) {
    std::size_t n = WriteCloneMaskValue(out, xs[i]);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(out);
    if (++i == xs.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteCloneMaskValue);

// PictureFormat as a whole: the mask parsed in every call and a new string.
void BM_PictureFormatCall(benchmark::State& state) {
  const std::vector<Real>& xs = Values().masked;
  std::size_t i = 0;
  for (auto _ : state) {
    std::string s = PictureFormat("##.#################^^^^ ", {xs[i]});
    benchmark::DoNotOptimize(s.data());
    if (++i == xs.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PictureFormatCall);

void BM_AppendPlainNumberText(benchmark::State& state) {
  const std::vector<Real>& xs = Values().plain;
  std::string out;
  out.reserve(4096);
  std::size_t i = 0;
  for (auto _ : state) {
    if (out.size() > 4000) out.clear();
    AppendPlainNumberText(out, xs[i]);
    benchmark::DoNotOptimize(out.data());
    if (++i == xs.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendPlainNumberText);

void BM_WritePlainNumberText(benchmark::State& state) {
  const std::vector<Real>& xs = Values().plain;
  char out[kPlainNumberRoom];
  std::size_t i = 0;
  for (auto _ : state) {
    std::size_t n = WritePlainNumberText(out, xs[i]);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(out);
    if (++i == xs.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WritePlainNumberText);

void BM_PlainNumberText(benchmark::State& state) {
  const std::vector<Real>& xs = Values().plain;
  std::size_t i = 0;
  for (auto _ : state) {
    std::string s = PlainNumberText(xs[i]);
    benchmark::DoNotOptimize(s.data());
    if (++i == xs.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainNumberText);

void BM_SixDigitCode(benchmark::State& state) {
  std::string out;
  out.reserve(4096);
  std::int64_t code = 9900;
  for (auto _ : state) {
    if (out.size() > 4000) out.clear();
    AppendSixDigitCode(out, code);
    benchmark::DoNotOptimize(out.data());
    code = code == 990099 ? 99 : code + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SixDigitCode);

void BM_UniformGenerator(benchmark::State& state) {
  FixedClock clock(TimeOfDay{12, 0, 0, 0});
  UniformGenerator uniform(clock);
  for (auto _ : state) {
    Real u = uniform.Draw(0);
    benchmark::DoNotOptimize(u);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UniformGenerator);

void BM_NormalDeviate(benchmark::State& state) {
  FixedClock clock(TimeOfDay{12, 0, 0, 0});
  UniformGenerator uniform(clock);
  NormalDeviate normal(uniform);
  for (auto _ : state) {
    Real z = normal(1);
    benchmark::DoNotOptimize(z);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NormalDeviate);

// Twelve uniforms in one batch, as the deviates' loop draws them (eleven or twelve
// a clone of nine parameters).
void BM_UniformDraws12(benchmark::State& state) {
  FixedClock clock(TimeOfDay{12, 0, 0, 0});
  UniformGenerator uniform(clock);
  for (auto _ : state) {
    Real sum = 0;
    uniform.Draws([&](auto&& draw) {
      for (int k = 0; k < 12; ++k) sum += draw();
    });
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(12 * state.iterations());
}
BENCHMARK(BM_UniformDraws12);

// The nine deviates of one clone, as the record step draws them.
void BM_NormalFill9(benchmark::State& state) {
  FixedClock clock(TimeOfDay{12, 0, 0, 0});
  UniformGenerator uniform(clock);
  NormalDeviate normal(uniform);
  Real z[9];
  for (auto _ : state) {
    normal.Fill(z, 9);
    benchmark::DoNotOptimize(z);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NormalFill9);

// The whole record step of one clone for n = 9: nine deviates, d = L z, d'Md, the code.
void BM_RecordStep9(benchmark::State& state) {
  const Sample& s = TheSample();
  FixedClock clock(TimeOfDay{12, 0, 0, 0});
  UniformGenerator uniform(clock);
  NormalDeviate normal(uniform);
  RecordStep step(s.n, s.factor, s.data.inverse_covariance, normal);
  Vector d(s.n);
  std::int32_t code = 0;
  std::int64_t k = 1;
  for (auto _ : state) {
    step.Run(k++, d, code);
    benchmark::DoNotOptimize(code);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordStep9);

// The record step's arithmetic alone (offsets and quadratic form), deviates fixed:
// what is left once the generator is taken out.
void BM_OffsetsAndDistance9(benchmark::State& state) {
  const Sample& s = TheSample();
  const Matrix& L = s.factor;
  const Matrix& M = s.data.inverse_covariance;
  Vector z(9), d(9);
  for (int k = 1; k <= 9; ++k) z(k) = 0.25L * k - 1.1L;
  for (auto _ : state) {
    for (int k = 1; k <= 9; ++k) {
      d(k) = 0;
      for (int j = 1; j <= k; ++j) d(k) = z(j) * L(k, j) + d(k);
    }
    Real q = QuadraticForm(9, M, d);
    std::int32_t code = 0;
    MakeDeviationCode(9, q, code);
    benchmark::DoNotOptimize(code);
    z(1) = d(1) * 1e8L;  // a new deviate each time, of the same size
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OffsetsAndDistance9);

// Whole records of the 9-parameter sample: the record step, the texts and the
// buffer, written to /dev/null (no file system cost); per record.
void BM_CloneFileRecords(benchmark::State& state) {
  const Sample& s = TheSample();
  constexpr std::int32_t kRecords = 20000;
  FixedClock clock(TimeOfDay{12, 0, 0, 0});
  UniformGenerator uniform(clock);
  NormalDeviate normal(uniform);
  RecordStep step(s.n, s.factor, s.data.inverse_covariance, normal);
  for (auto _ : state) {
    std::string error;
    if (!WriteCloneFile("/dev/null", kRecords, s.data.nominal, s.n, step, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * (kRecords + 1));
}
BENCHMARK(BM_CloneFileRecords)->Unit(benchmark::kMillisecond);

void BM_ParseNumber(benchmark::State& state) {
  static const char* const kTexts[] = {
      "0.6409081306555051",     "3.462249489765068",      "2457247.588657863465", "1.042451026100725E-9",
      "-6.739627582388806E-11", "7.543135323958626E-16",  "-2.269481744683752E-15", "1.09975713071987E-13",
      "50.13557380441372",      "-4.143864348104898E-24", "1000000",              "0.111262"};
  constexpr std::size_t kCount = sizeof kTexts / sizeof kTexts[0];
  std::size_t i = 0;
  for (auto _ : state) {
    Real x = ParseNumber(kTexts[i]);
    benchmark::DoNotOptimize(x);
    if (++i == kCount) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseNumber);

}  // namespace

BENCHMARK_MAIN();
