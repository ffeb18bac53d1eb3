// The clone file writer builds records straight into its buffer, with the
// constant texts made once, the index counted in decimal and the values through
// the fast writers. Against a file assembled from the general pieces (PictureFormat
// with the mask, PlainNumberText, NumberString, SixDigitCode), byte for byte: every
// parameter count, values that take each writer's general path, names shorter than
// three characters, and enough records to fill the buffer many times.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/clock.h"
#include "input/number_parse.h"
#include "output/clone_file.h"
#include "output/picture_format.h"
#include "output/plain_number.h"
#include "stats/normal.h"
#include "stats/record_step.h"
#include "stats/uniform.h"
#include "support/file_text.h"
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

// The file as the rules assemble it, from the general pieces.
std::string Expected(const std::string& name, std::int32_t count, const NominalElements& v, int n, RecordStep& step) {
  const std::string mask(kCloneFileMask);
  std::string out = PlainNumberText(-v.epoch) + "\r\n";
  Vector d(n);
  std::int32_t code = 0;
  for (std::int64_t k = 0; k <= count; ++k) {
    step.Run(k, d, code);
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

void Compare(const std::string& name, std::int32_t count, const NominalElements& v, int n, Real size) {
  SCOPED_TRACE(::testing::Message() << name << " n=" << n << " count=" << count);
  Factors f(n, size);
  FixedClock clock({8, 30, 15, 250}), twin_clock({8, 30, 15, 250});
  UniformGenerator uniform(clock), twin_uniform(twin_clock);
  NormalDeviate normal(uniform), twin_normal(twin_uniform);
  RecordStep step(n, f.L, f.M, normal), twin(n, f.L, f.M, twin_normal);
  std::string error;
  ASSERT_TRUE(WriteCloneFile(name, count, v, n, step, error)) << error;
  const std::string written = ReadBytes(name);
  const std::string expected = Expected(name, count, v, n, twin);
  ASSERT_EQ(written.size(), expected.size());
  if (written != expected) {
    std::size_t at = 0;
    while (written[at] == expected[at]) ++at;
    const std::size_t from = at > 60 ? at - 60 : 0;
    FAIL() << "first difference at byte " << at << ":\n" << written.substr(from, 120) << "\nexpected\n"
           << expected.substr(from, 120);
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

}  // namespace
