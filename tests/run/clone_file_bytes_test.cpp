// The clone file writer builds records straight into its blocks' text, with the
// constant texts made once, the index counted in decimal and the values through
// the fast writers, and its records' deviates through RandomDeviates and the
// record step. Against a file assembled from the general pieces (PictureFormat
// with the mask, PlainNumberText, NumberString, SixDigitCode) with the deviates of
// the plain polar method (DrawnStep), byte for byte: every parameter count, values
// that take each writer's general path, names shorter than three characters,
// enough records to fill many blocks, one thread and three; and a deterministic
// source (ListedDeviates) against the record's steps as written (PlainRecord).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/clock.h"
#include "input/number_parse.h"
#include "output/clone_file.h"
#include "output/picture_format.h"
#include "output/plain_number.h"
#include "run/clone_pipeline.h"
#include "stats/deviate_source.h"
#include "stats/normal.h"
#include "stats/uniform.h"
#include "support/file_text.h"
#include "support/listed_deviates.h"
#include "support/record_references.h"
#include "support/settable_clock.h"
#include "support/temp_workdir.h"

namespace {

// L and M for n parameters: offsets of the given size, an inverse with
// off-diagonal entries so that the codes spread over the bands.
struct Factors {
  Factors(int n, Real size) : L(n), M(n) {
    for (int r = 1; r <= n; ++r) {
      for (int j = 1; j <= r; ++j) L(r, j) = size * (r == j ? 1 : 0.25L / (r + j));
      for (int j = 1; j <= n; ++j) M(r, j) = (r == j ? 1 : 0.1L) / (size * size);
    }
  }
  Matrix L, M;
};

// Record k's offsets d and code.
using RecordOf = std::function<void(std::int64_t k, Vector& d, std::int32_t& code)>;

// The file as the rules assemble it, from the general pieces.
std::string Expected(const std::string& name, std::int32_t count, const NominalElements& v, int n,
                     const RecordOf& record) {
  const std::string mask(kCloneFileMask);
  std::string out = PlainNumberText(-v.epoch) + "\r\n";
  Vector d(n);
  std::int32_t code = 0;
  for (std::int64_t k = 0; k <= count; ++k) {
    record(k, d, code);
    out += PlainNumberText(v.size_flag) + PlainNumberText(v.scaled_diameter) + PlainNumberText(v.absolute_magnitude) +
           PlainNumberText(0) + " " + name.substr(0, 3) + NumberString(static_cast<Real>(k)).substr(1) + "      " +
           SixDigitCode(code) + "\r\n";
    // A parameter's value: the nominal one plus its offset, when n varies it.
    const auto value = [&](VariedParameter p, Real nominal) {
      const int row = VariedRow(p, n);
      return row < 0 ? nominal : nominal + d(row + 1);
    };
    using P = VariedParameter;
    out += PictureFormat(mask, {value(P::kE, v.e), value(P::kI, v.i), value(P::kW, v.w)}) + "\r\n";
    out += PictureFormat(mask, {value(P::kNode, v.node)}) + " 0  0 " +
           PictureFormat(mask, {value(P::kQ, v.q), value(P::kTp, v.tp)}) + "\r\n";
    const Real a1 = value(P::kA1, v.a1);
    const Real a2 = value(P::kA2, v.a2);
    const Real a3 = value(P::kA3, v.a3);
    out += PlainNumberText(a1) + PlainNumberText(a2) + PlainNumberText(a3) + PlainNumberText(ParseNumber("0.111262")) +
           "\r\n";
  }
  return out;
}

// The written file against the expected one, with the first difference shown.
void ExpectSameFile(const std::string& written, const std::string& expected) {
  ASSERT_EQ(written.size(), expected.size());
  if (written != expected) {
    std::size_t at = 0;
    while (written[at] == expected[at]) ++at;
    const std::size_t from = at > 60 ? at - 60 : 0;
    FAIL() << "first difference at byte " << at << ":\n" << written.substr(from, 120) << "\nexpected\n"
           << expected.substr(from, 120);
  }
}

void Compare(const std::string& name, std::int32_t count, const NominalElements& v, int n, Real size) {
  SCOPED_TRACE(::testing::Message() << name << " n=" << n << " count=" << count);
  Factors f(n, size);
  FixedClock twin_clock({8, 30, 15, 250});
  UniformGenerator twin_uniform(twin_clock);
  NormalDeviate twin_normal(twin_uniform);
  DrawnStep twin(n, f.L, f.M, twin_normal);
  const std::string expected =
      Expected(name, count, v, n, [&](std::int64_t k, Vector& d, std::int32_t& code) { twin.Run(k, d, code); });
  for (int threads : {1, 3}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    FixedClock clock({8, 30, 15, 250});
    UniformGenerator uniform(clock);
    RandomDeviates deviates(uniform, n);
    std::string error;
    ASSERT_EQ(WriteCloneFile(name, count, v, n, f.L, f.M, deviates, threads, error), PipelineEnd::kDone) << error;
    ExpectSameFile(ReadBytes(name), expected);
  }
}

NominalElements Sample() {
  NominalElements v;
  v.epoch = ParseNumber("2457305.5");
  v.absolute_magnitude = 20;
  v.scaled_diameter = ParseNumber("3.4") / 2000000;
  v.e = ParseNumber("0.6409081306555051");
  v.q = ParseNumber("1.243265641416762");
  v.i = ParseNumber("7.040294906760007");
  v.node = ParseNumber("50.13557380441372");
  v.w = ParseNumber("12.79824973415729");
  v.tp = ParseNumber("2457247.588657863465");
  v.a1 = ParseNumber("1.042451026100725E-9");
  v.a2 = ParseNumber("-6.739627582388806E-11");
  v.a3 = ParseNumber("2.960945433454094E-10");
  return v;
}

// Every parameter count on a real orbit, many buffers' worth for n = 9.
TEST(CloneFileBytes, EveryParameterCount) {
  TempWorkdir work;
  for (int n = 6; n <= 9; ++n) Compare("orbit.KRT", 3000, Sample(), n, 1e-6L);
  Compare("long.KRT", 40000, Sample(), 9, 1e-7L);
}

// Values through each writer's general path: elements of zero (offsets cross it),
// exponents of three digits, a negative diameter (size flag 10), whole-number and
// fraction layouts of the plain form, infinities; a negative epoch; short names.
TEST(CloneFileBytes, ValuesOffTheFastPaths) {
  TempWorkdir work;
  NominalElements v = Sample();
  v.epoch = -12.5L;
  v.scaled_diameter = -1.5e-7L;
  v.size_flag = 10;
  v.absolute_magnitude = 0;
  v.e = 0;
  v.i = 1e120L;
  v.w = -3e-150L;
  v.node = std::numeric_limits<Real>::infinity();
  v.q = 123456789.0L;
  v.a1 = 0;
  v.a2 = 42;
  v.a3 = -1e20L;
  for (int n = 6; n <= 9; ++n) Compare("x.KRT", 500, v, n, 1e-3L);
  Compare("ab.KRT", 200, v, 9, 1e-9L);
  Compare(".KRT", 200, v, 9, 10.0L);
  // Offsets that make the non-gravitational values and the elements large.
  Compare("big.KRT", 500, Sample(), 9, 1e5L);
}

// A source with no generator: the sigma points of each parameter (z = +s e_i, then
// z = -s e_i, s = sqrt(3)), then vectors of a fixed table, through the same writer
// with 1 and 3 threads, the deviates from the source's own table and from the
// workers' room; the text against the general pieces and each record's arithmetic
// as written. Guards: a listed vector given to the wrong record (block edges at
// 1024 and 2048), a source's deviates read at the generator's pair offsets, room
// too small for a source that fills it.
TEST(CloneFileBytes, ListedDeviates) {
  TempWorkdir work;
  const std::int32_t count = 2100;
  for (int n = 6; n <= 9; ++n) {
    Factors f(n, 1e-6L);
    std::vector<Real> z;
    const Real s = sqrtl(3);
    for (Real sign : {1, -1}) {
      for (int i = 0; i < n; ++i) {
        for (int k = 0; k < n; ++k) z.push_back(k == i ? sign * s : 0);
      }
    }
    std::mt19937_64 rng(static_cast<std::uint64_t>(n));
    std::normal_distribution<double> normal;
    while (z.size() < static_cast<std::size_t>(count) * static_cast<std::size_t>(n)) {
      z.push_back(static_cast<Real>(normal(rng)) + static_cast<Real>(normal(rng)) * 0x1p-55L);
    }
    const std::string expected = Expected("list.KRT", count, Sample(), n, [&](std::int64_t k, Vector& d, std::int32_t& code) {
      Vector zk(n);
      Real q = 0;
      for (int j = 1; j <= n && k > 0; ++j) zk(j) = z[static_cast<std::size_t>((k - 1) * n + (j - 1))];
      PlainRecord(n, f.L, f.M, zk, d, q, code);
    });
    for (const auto& [where, threads] : {std::pair{ListedDeviates::Where::kOwnTable, 1},
                                         std::pair{ListedDeviates::Where::kRoom, 3}}) {
      SCOPED_TRACE(::testing::Message() << "n=" << n << ", " << threads << " threads");
      ListedDeviates deviates(n, z, where);
      std::string error;
      ASSERT_EQ(WriteCloneFile("list.KRT", count, Sample(), n, f.L, f.M, deviates, threads, error), PipelineEnd::kDone)
          << error;
      ExpectSameFile(ReadBytes("list.KRT"), expected);
    }
  }
}

}  // namespace
