// The weights file's lines: index, two weights with 21 significant digits in
// scientific form, one blank between, CR LF; and 21 digits give every Real back.
#include "output/weights_file.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "support/real_bits.h"

namespace {

struct Case {
  std::int64_t index;
  Real mean;
  Real cov;
  const char* line;
};

// The digits of each value are mpmath's, of the Real nearest it. Faults guarded:
// shortest digits instead of 21 ("2e+00"), 20 significant digits (precision 20 of
// %g's meaning), a two-digit exponent cut from a three-digit one, LF alone,
// the sign of a negative weight lost, a field separator of two blanks.
const Case kCases[] = {
    {0, 0, 2, "0 0.00000000000000000000e+00 2.00000000000000000000e+00\r\n"},
    {12, 1.0L / 12, 1.0L / 12, "12 8.33333333333333333356e-02 8.33333333333333333356e-02\r\n"},
    {0, -999999, -999996, "0 -9.99999000000000000000e+05 -9.99996000000000000000e+05\r\n"},
    {17, 1e-300L, 2.0L / 3, "17 9.99999999999999999965e-301 6.66666666666666666685e-01\r\n"},
};

TEST(WeightsFile, Lines) {
  for (const Case& c : kCases) {
    std::string out = "before ";
    AppendWeightsLine(out, c.index, c.mean, c.cov);
    EXPECT_EQ(out, std::string("before ") + c.line);
  }
}

// Random Reals of every magnitude a weight may take, read back to nearest
// (strtold): the same bits. Fault guarded: too few digits (20 lose about one value
// in 40).
TEST(WeightsFile, TwentyOneDigitsGiveEveryRealBack) {
  std::mt19937_64 rng(23);
  for (int k = 0; k < 20000; ++k) {
    const Real mantissa = 1 + static_cast<Real>(rng() >> 1) * 0x1p-63L;
    const Real w = (rng() & 1 ? -1 : 1) * ldexpl(mantissa, static_cast<int>(rng() % 400) - 200);
    std::string out;
    AppendWeightsLine(out, k, w, -w);
    const char* p = out.c_str();
    char* end = nullptr;
    EXPECT_EQ(std::strtoll(p, &end, 10), k);
    const Real mean = std::strtold(end, &end);
    const Real cov = std::strtold(end, &end);
    ASSERT_TRUE(SameBits(mean, w)) << out;
    ASSERT_TRUE(SameBits(cov, -w)) << out;
    ASSERT_EQ(std::string(end), "\r\n");
  }
}

}  // namespace
