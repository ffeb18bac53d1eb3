// SinCosDegrees: the table and short series against sincosl (its plain form) over
// every quarter turn and every step of the table, against mpmath's exact values
// within the stated bound, the symmetry of negative angles to the bit, the exact
// values at multiples of 90 degrees, the exact reduction of large and negative
// angles.
#include "orbit/angles.h"

#include <cmath>
#include <cstdio>

#include <gtest/gtest.h>

#include "orbit/conic_reference.h"
#include "support/real_bits.h"

namespace {

constexpr Real kUnit = 0x1p-64L;

// The bound of SinCosDegrees against the exact values, in units of 2^-64
// (orbit/angles.h).
constexpr Real kExactBound = 0.61L;

// Every angle of the reference table (a grid over -1000..1000 degrees, six places
// of each step of the table in each quarter turn, angles up to 10^31 degrees):
// sin and cos within kExactBound of mpmath's. Guards what the comparison with
// sincosl lets through: negative steps whose lo part kept the positive step's
// sign double the error (1.19 units here), which 2 units from sincosl allow.
TEST(SinCosDegrees, WithinItsBoundOfTheExactValues) {
  const std::vector<ReferenceSinCos>& table = TheConicReference().sines;
  ASSERT_GT(table.size(), 2000u);
  Real worst = 0;
  int beyond = 0;
  for (const ReferenceSinCos& r : table) {
    Real s, c;
    SinCosDegrees(r.degrees, s, c);
    const Real error = std::fmax(std::fabs((s - r.s_hi) - r.s_lo), std::fabs((c - r.c_hi) - r.c_lo)) / kUnit;
    worst = std::fmax(worst, error);
    if (error > kExactBound && ++beyond <= 5) {
      ADD_FAILURE() << "at " << std::hexfloat << r.degrees << " degrees: " << std::defaultfloat
                    << static_cast<double>(error) << " units";
    }
  }
  EXPECT_EQ(beyond, 0) << "angles beyond the bound; the worst " << static_cast<double>(worst) << " units";
  std::printf("worst error against mpmath: %.4f units of 2^-64 over %zu angles\n", static_cast<double>(worst),
              table.size());
}

// sin(-d) = -sin d and cos(-d) = cos d to the last bit, over every step of the
// table in every quarter (4,000,001 angles from 0 to 1000 degrees, binary fractions
// at the steps' and quarters' edges, angles beyond 2^62): the reduction rounds
// halves to even on both sides and the table of negative steps is the positive
// one's with the sine's hi and lo negated. At the zeros of sin or cos (multiples
// of 90 degrees) only the value is compared: the sign of a zero follows the
// quarter turn (cos 90 is -0, cos -90 is +0).
TEST(SinCosDegrees, OddSineAndEvenCosineToTheBit) {
  const auto check = [](Real d) {
    Real s, c, s_neg, c_neg;
    SinCosDegrees(d, s, c);
    SinCosDegrees(-d, s_neg, c_neg);
    if (s == 0 || c == 0) return s_neg == -s && c_neg == c;
    return SameBits(s_neg, -s) && SameBits(c_neg, c);
  };
  int failures = 0;
  const auto expect = [&](Real d) {
    if (!check(d) && ++failures <= 5) ADD_FAILURE() << "at " << std::hexfloat << d << " degrees";
  };
  for (int k = 0; k <= 4000000; ++k) expect(k * 0.00025L + 0.0000123L);
  for (int k = 0; k <= 360 * 64 * 3; ++k) expect(k / 64.0L);  // k 2.8125 / 180 degrees: every edge
  for (Real d : {0x1p62L * 1.3L, 1.234567e20L, 7.654321e30L, 0x1p62L - 0.5L}) expect(d);
  EXPECT_EQ(failures, 0);
}

// 2,000,001 angles from -1000 to 1000 degrees (and their neighbours at the reduction
// limits): within 2 units of 2^-64 of sincosl after the same reduction (a wrong
// table entry, the sign of a negative step's hi, a series cut too short all show
// here; a lo part's sign, below a unit, needs the exact values below).
TEST(SinCosDegrees, AgreesWithTheLibrary) {
  Real worst = 0;
  for (int k = -1000000; k <= 1000000; ++k) {
    const Real d = k * 0.001L + 0.000123L;
    Real s, c, s_lib, c_lib;
    SinCosDegrees(d, s, c);
    SinCosDegreesByLibrary(d, s_lib, c_lib);
    const Real error = std::fmax(std::fabs(s - s_lib), std::fabs(c - c_lib));
    worst = std::fmax(worst, error);
    if (error > 2 * kUnit) {
      ADD_FAILURE() << "at " << static_cast<double>(d) << " degrees: " << static_cast<double>(error / kUnit)
                    << " units";
      break;
    }
  }
  std::printf("worst difference from sincosl: %.2f units of 2^-64\n", static_cast<double>(worst / kUnit));
}

// Multiples of 90 give exact values with any number of turns; an angle and its
// value a whole number of turns away give the same bits (the reduction is exact).
TEST(SinCosDegrees, ExactReduction) {
  struct Case {
    Real degrees;
    Real sine, cosine;
  };
  const Case exact[] = {{0, 0, 1}, {90, 1, 0}, {180, 0, -1}, {270, -1, 0}, {-90, -1, 0},
                        {360, 0, 1}, {450, 1, 0}, {-540, 0, -1}, {3600090, 1, 0}, {360 * 0x1p62L, 0, 1}, {-360 * 0x1p50L + 90, 1, 0}};
  for (const Case& c : exact) {
    SCOPED_TRACE(static_cast<double>(c.degrees));
    Real s, co;
    SinCosDegrees(c.degrees, s, co);
    EXPECT_EQ(s, c.sine);
    EXPECT_EQ(co, c.cosine);
  }
  const Real angles[] = {12.375L, 359.875L, -0.5L, 179.75L};  // binary fractions
  for (Real a : angles) {
    for (Real turns : {-3.0L, 1.0L, 2.0L, 1000.0L}) {
      SCOPED_TRACE(static_cast<double>(a + 360 * turns));
      Real s, c, s2, c2;
      SinCosDegrees(a, s, c);
      SinCosDegrees(a + 360 * turns, s2, c2);  // an exact sum
      EXPECT_TRUE(SameBits(s2, s));
      EXPECT_TRUE(SameBits(c2, c));
    }
  }
}

TEST(NearestInteger, RoundsHalvesToEven) {
  struct Case {
    Real x, expected;
  };
  const Case cases[] = {{0.5L, 0}, {1.5L, 2}, {2.5L, 2}, {-0.5L, 0}, {-1.5L, -2}, {2.4999L, 2}, {-7.6L, -8},
                        {0x1p61L + 0.5L, 0x1p61L}, {3, 3}};
  for (const Case& c : cases) EXPECT_EQ(NearestInteger(c.x), c.expected) << static_cast<double>(c.x);
}

}  // namespace
