// The hot kernels of a clone run, one benchmark each: the digit generation, the
// clone-file mask, the plain form, the generator, the normal deviates, the record
// step for n = 9 and the number parsing. The values are those a run of the 9-parameter
// sample formats, so the branches are taken as often as in a real run.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/console.h"
#include "input/input_file.h"
#include "input/number_parse.h"
#include "output/clone_file.h"
#include "output/decimal_digits.h"
#include "output/exact_digits.h"
#include "output/export_text.h"
#include "output/picture_format.h"
#include "output/plain_number.h"
#include "platform/scratch_folder.h"
#include "run/clone_pipeline.h"
#include "run/prepared_solution.h"
#include "stats/deviate_source.h"
#include "stats/normal.h"
#include "stats/record_step.h"
#include "stats/uniform.h"

namespace {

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
    const RunEnd end =
        PrepareSolution(ORBCLONE_SOURCE_DIR "/samples/67p_9.txt", folder.File(kScratchFileName), console, prepared);
    if (end != RunEnd::kReady || prepared.data.parameter_count != 9) {
      std::fprintf(stderr, "cannot prepare the sample: %s\n",
                   end == RunEnd::kInputFailed ? prepared.error.c_str() : "not a 9-parameter solution");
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
    RandomDeviates deviates(uniform, s.n);
    const NominalElements& v = s.data.nominal;
    Real base[kMaxVariedParameters];
    NominalInCovarianceOrder(v, s.n, base);
    RecordStep step(s.n, s.factor, s.data.inverse_covariance, base);
    const RecordBlock block{0, 4097};
    const std::unique_ptr<PreparedBlock> prepared = deviates.MakePrepared(4097);
    std::vector<double> room(deviates.RoomFor(4097));
    deviates.Prepare(block, prepared.get());
    const double* z = deviates.Deviates(block, prepared.get(), room.data());
    Real sums[kMaxVariedParameters];
    std::int32_t code = 0;
    using P = VariedParameter;
    for (int k = 1; k <= 4096; ++k) {
      step.Run(z + 2 * s.n * (k - 1), sums, code);
      for (P p : {P::kE, P::kI, P::kW, P::kNode, P::kQ, P::kTp}) masked.push_back(sums[VariedRow(p, s.n)]);
      for (P p : {P::kA1, P::kA2, P::kA3}) plain.push_back(sums[VariedRow(p, s.n)]);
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

// Twelve uniforms in one batch, as the polar method's serial part draws them (eleven
// or twelve a clone of nine parameters).
void BM_UniformDraws12(benchmark::State& state) {
  FixedClock clock(TimeOfDay{12, 0, 0, 0});
  UniformGenerator uniform(clock);
  for (auto _ : state) {
    std::int64_t sum = 0;
    uniform.DrawsHeld([&](auto&& draw_held) {
      for (int k = 0; k < 12; ++k) sum += draw_held();
    });
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(12 * state.iterations());
}
BENCHMARK(BM_UniformDraws12);

// The record step's part of one clone of n = 9, its deviates from the generator as
// a run takes them: `per_clone(z)` for each clone, the deviates of RandomDeviates
// made 1024 clones at a time (Prepare and Deviates inside the timing).
template <typename PerClone>
void RunClones(benchmark::State& state, PerClone per_clone) {
  const Sample& s = TheSample();
  FixedClock clock(TimeOfDay{12, 0, 0, 0});
  UniformGenerator uniform(clock);
  RandomDeviates deviates(uniform, s.n);
  constexpr std::int64_t kBlock = 1024;
  const std::unique_ptr<PreparedBlock> prepared = deviates.MakePrepared(kBlock);
  std::vector<double> room(deviates.RoomFor(kBlock));
  RecordBlock block{1, 1};
  const double* z = nullptr;
  std::int64_t next = 1;
  for (auto _ : state) {
    if (next == block.end) {
      block = {block.end, block.end + kBlock};
      deviates.Prepare(block, prepared.get());
      z = deviates.Deviates(block, prepared.get(), room.data());
    }
    per_clone(z + 2 * s.n * (next - block.first));
    ++next;
  }
  state.SetItemsProcessed(state.iterations());
}

// The nine deviates of one clone, as a run makes them (RandomDeviates: the pairs
// drawn and accepted, then their deviates, 1024 clones at a time).
void BM_RandomDeviates9(benchmark::State& state) {
  RunClones(state, [](const double* z) { benchmark::DoNotOptimize(z); });
}
BENCHMARK(BM_RandomDeviates9);

// The whole record step of one clone for n = 9: nine deviates, d = L z, the values,
// the code.
void BM_RecordStep9(benchmark::State& state) {
  const Sample& s = TheSample();
  RecordStep step(s.n, s.factor, s.data.inverse_covariance);
  Real sums[kMaxVariedParameters];
  std::int32_t code = 0;
  RunClones(state, [&](const double* z) {
    step.Run(z, sums, code);
    benchmark::DoNotOptimize(code);
  });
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

// Whole records of the 9-parameter sample through the one engine on one thread
// (WriteCloneFile: the generator's deviates, the record step, the texts and the
// blocks), written to /dev/null (no file system cost); per record.
void BM_CloneFileRecords(benchmark::State& state) {
  const Sample& s = TheSample();
  constexpr std::int32_t kRecords = 20000;
  FixedClock clock(TimeOfDay{12, 0, 0, 0});
  UniformGenerator uniform(clock);
  RandomDeviates deviates(uniform, s.n);
  for (auto _ : state) {
    std::string error;
    if (WriteCloneFile("/dev/null", kRecords, s.data.nominal, s.n, s.factor, s.data.inverse_covariance, deviates, 1,
                       error) != PipelineEnd::kDone) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * (kRecords + 1));
}
BENCHMARK(BM_CloneFileRecords)->Unit(benchmark::kMillisecond);

// The number texts of an input file and a clone file that ParseNumber and its
// plain form read, the same for both.
const char* const kNumberTexts[] = {
    "0.6409081306555051",     "3.462249489765068",      "2457247.588657863465", "1.042451026100725E-9",
    "-6.739627582388806E-11", "7.543135323958626E-16",  "-2.269481744683752E-15", "1.09975713071987E-13",
    "50.13557380441372",      "-4.143864348104898E-24", "1000000",              "0.111262"};
constexpr std::size_t kNumberTextCount = sizeof kNumberTexts / sizeof kNumberTexts[0];

void BM_ParseNumber(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    Real x = ParseNumber(kNumberTexts[i]);
    benchmark::DoNotOptimize(x);
    if (++i == kNumberTextCount) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseNumber);

// ParseNumber's plain form: every byte through NumberScanner::Feed (FeedText
// takes the digit runs in loops of the same steps).
void BM_ParseNumberByteByByte(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    NumberScanner scanner;
    for (const char* c = kNumberTexts[i]; *c != '\0'; ++c) {
      if (!scanner.Feed(static_cast<unsigned char>(*c))) break;
    }
    Real x = scanner.Finish();
    benchmark::DoNotOptimize(x);
    if (++i == kNumberTextCount) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseNumberByteByByte);

// The values of a states CSV's row (position, velocity, forces) and of the
// elements: what the export's 21-digit and 17-digit texts are made of.
const Real kExportValues[] = {1.24326536561797254L,  -0.73151296422915702L, 0.0542160781451206311L,
                              0.00883497013541839L,  -0.0133741213585470L,  0.00127654198371112L,
                              1.04245102610072E-9L,  -6.17869512649144060E-11L, 3.05471788185133e-10L,
                              0.64090817046732707L,  2457247.5886919661L,   50.135554031761842L};
constexpr std::size_t kExportValueCount = sizeof kExportValues / sizeof kExportValues[0];

// The text of the values above, one after another, by `write(text, x)`.
template <typename Write>
void TextOfExportValues(benchmark::State& state, Write write) {
  char text[64];
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(write(text, kExportValues[i]));
    benchmark::ClobberMemory();
    if (++i == kExportValueCount) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

// WriteExactNumber (ExactDigits21, integer arithmetic) against its plain form,
// std::to_chars with precision 21 (WriteExactNumberByLibrary).
void BM_WriteExactNumber(benchmark::State& state) {
  TextOfExportValues(state, [](char* text, Real x) { return WriteExactNumber(text, x); });
}
BENCHMARK(BM_WriteExactNumber);

void BM_WriteExactNumberByLibrary(benchmark::State& state) {
  TextOfExportValues(state, [](char* text, Real x) { return WriteExactNumberByLibrary(text, x); });
}
BENCHMARK(BM_WriteExactNumberByLibrary);

// Mercury's doubles: DoubleDigits17 against std::to_chars with precision 17.
void BM_DoubleDigits17(benchmark::State& state) {
  TextOfExportValues(state, [](char* text, Real x) { return DoubleDigits17(text, static_cast<double>(x)); });
}
BENCHMARK(BM_DoubleDigits17);

void BM_DoubleToCharsByLibrary(benchmark::State& state) {
  TextOfExportValues(state, [](char* text, Real x) {
    return std::to_chars(text, text + 64, static_cast<double>(x), std::chars_format::general, 17).ptr;
  });
}
BENCHMARK(BM_DoubleToCharsByLibrary);

}  // namespace

BENCHMARK_MAIN();
