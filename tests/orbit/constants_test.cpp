// Every constant of the orbit layer against its value recomputed by mpmath (the
// nearest Real of the exact value, from tests/data/orbit/conic_reference.txt).
#include "orbit/orbit_constants.h"

#include <cstdio>
#include <string>

#include "orbit/angles.h"
#include "orbit/universal_kepler.h"
#include "orbit/conic_reference.h"
#include "support/real_bits.h"

namespace {

struct Case {
  const char* name;
  Real value;  // the constant as the program has it
};

// A wrong digit, a double where a Real belongs (pi, the obliquity), a value derived
// from the rounded arcseconds instead of the exact ones: each fails one row.
TEST(OrbitConstants, EachIsTheNearestRealOfItsExactValue) {
  const Case cases[] = {
      {"kGmSun", kGmSun},
      {"kGaussK", kGaussK},
      {"kMercuryK2", kMercuryK2},
      {"kCentralMassForGmSun", kCentralMassForGmSun},
      {"kGaussGm", kGaussGm},
      {"kKmPerAu", kKmPerAu},
      {"kKmPerSecondPerAuPerDay", kKmPerSecondPerAuPerDay},
      {"kPi", kPi},
      {"kTwoPi", kTwoPi},
      {"kTwoPiLow", kTwoPiLow},
      {"kRadiansPerDegree", kRadiansPerDegree},
      {"kDegreesPerRadian", kDegreesPerRadian},
      {"kObliquityJ2000Arcseconds", kObliquityJ2000Arcseconds},
      {"kObliquityJ2000", kObliquityJ2000},
      {"kCosObliquityJ2000", kCosObliquityJ2000},
      {"kSinObliquityJ2000", kSinObliquityJ2000},
  };
  const auto& constants = TheConicReference().constants;
  EXPECT_EQ(constants.size(), std::size(cases)) << "the table and the header list different constants";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = constants.find(c.name);
    ASSERT_NE(found, constants.end());
    EXPECT_TRUE(SameBits(c.value, found->second));
  }
}

// The central mass for kGmSun is what its name says of the two constants it joins:
// kGmSun / kMercuryK2 in Reals within a unit of it (a wrong K2, or a ratio taken the
// wrong way, fails), and its 18 significant digits are those integrators' users are
// told to set.
TEST(OrbitConstants, CentralMassForGmSunJoinsGmSunAndMercurysK2) {
  EXPECT_NEAR(static_cast<double>((kGmSun / kMercuryK2 - kCentralMassForGmSun) / 0x1p-64L), 0, 1);
  char text[64];
  std::snprintf(text, sizeof text, "%.18Lg", kCentralMassForGmSun);
  EXPECT_STREQ(text, "0.999999999995026937");
  std::snprintf(text, sizeof text, "%.15Lg", kCentralMassForGmSun);
  EXPECT_STREQ(text, "0.999999999995027");
}

// The Stumpff series' coefficients 1/n!, each the nearest Real.
TEST(OrbitConstants, StumpffSeriesCoefficients) {
  const auto& coefficients = TheConicReference().coefficients;
  ASSERT_EQ(coefficients.size(), 20u);
  for (const auto& [n, value] : coefficients) {
    SCOPED_TRACE("1/" + std::to_string(n) + "!");
    EXPECT_TRUE(SameBits(StumpffSeriesCoefficient(n), value));
  }
  EXPECT_EQ(StumpffSeriesCoefficient(1), 0);
  EXPECT_EQ(StumpffSeriesCoefficient(22), 0);
}

// The table of SinCosDegrees, every entry: a wrong digit, a lost sign of a lo part,
// or a hi that is not the nearest Real fails its row.
TEST(OrbitConstants, SinCosTable) {
  const auto& angles = TheConicReference().angles;
  ASSERT_EQ(angles.size(), static_cast<std::size_t>(kSinCosTableEntries));
  for (const ReferenceAngle& a : angles) {
    SCOPED_TRACE(a.k);
    ASSERT_LT(a.k, kSinCosTableEntries);
    const SinCosEntry& entry = kSinCosTable[a.k];
    EXPECT_TRUE(SameBits(entry.s_hi, a.s_hi));
    EXPECT_TRUE(SameBits(entry.s_lo, a.s_lo));
    EXPECT_TRUE(SameBits(entry.c_hi, a.c_hi));
    EXPECT_TRUE(SameBits(entry.c_lo, a.c_lo));
  }
}

}  // namespace
