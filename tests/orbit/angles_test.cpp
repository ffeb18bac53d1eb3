// SinCosDegrees: the table and short series against sincosl (its plain form) over
// every quarter turn and every step of the table, the exact values at multiples of
// 90 degrees, the exact reduction of large and negative angles.
#include "orbit/angles.h"

#include <cmath>
#include <cstdio>

#include <gtest/gtest.h>

#include "support/real_bits.h"

namespace {

constexpr Real kUnit = 0x1p-64L;

// 2,000,001 angles from -1000 to 1000 degrees (and their neighbours at the reduction
// limits): within 2 units of 2^-64 of sincosl after the same reduction (a wrong
// table entry, a sign of the negative steps, a series cut too short all show here).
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
