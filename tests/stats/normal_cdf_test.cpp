#include "stats/normal_cdf.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "stats/sampling_reference.h"
#include "stats/test_support.h"

namespace {

constexpr Real kNaN = std::numeric_limits<Real>::quiet_NaN();
constexpr Real kInf = std::numeric_limits<Real>::infinity();

Real Quantile(Real p) {
  Real x = 0;
  std::int32_t status = 1;
  NormalQuantile(p, x, status);
  EXPECT_EQ(status, 0) << static_cast<double>(p);
  return x;
}

Real Centred(Real q) {
  Real x = 0;
  std::int32_t status = 1;
  NormalQuantileCentred(q, x, status);
  EXPECT_EQ(status, 0) << static_cast<double>(q);
  return x;
}

std::string Hex(Real v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%La", v);
  return buf;
}

// The worst error in units of the last place of a function over the reference lines
// of one kind.
struct Worst {
  double ulps = 0;
  Real at = 0;
  void Take(double e, Real x) {
    if (!(e <= ulps)) {
      ulps = e;
      at = x;
    }
  }
};

template <typename F>
Worst WorstOver(const std::string& kind, F f) {
  Worst worst;
  for (const ReferenceLine& line : ReferenceLines(kind)) {
    FieldReader in(line);
    const Real x = in.Exact();
    const ReferenceValue expected = in.Pair();
    worst.Take(UlpError(f(x), expected), x);
  }
  return worst;
}

// Every constant is the Real nearest to its value. Fault guarded: a digit lost or a
// constant rounded the wrong way, which shifts every result by up to an ulp.
TEST(NormalCdf, ConstantsAreTheNearestReals) {
  struct Case {
    const char* name;
    Real value;
  };
  const Case cases[] = {
      {"inverse_sqrt2_high", kInverseSqrt2High}, {"inverse_sqrt2_low", kInverseSqrt2Low},
      {"inverse_sqrt_pi", kInverseSqrtPi},       {"inverse_sqrt_2pi", kInverseSqrt2Pi},
      {"sqrt_2pi", kSqrt2Pi},                    {"log_sqrt_2pi", kLogSqrt2Pi},
      {"ln2_high", kLn2High},                    {"ln2_low", kLn2Low},
  };
  const std::vector<ReferenceLine> lines = ReferenceLines("constant");
  for (const Case& c : cases) {
    bool found = false;
    for (const ReferenceLine& line : lines) {
      FieldReader in(line);
      if (in.Word() != c.name) continue;
      found = true;
      EXPECT_TRUE(SameBits(c.value, in.Pair().high)) << c.name;
    }
    EXPECT_TRUE(found) << c.name;
  }
}

// Phi against mpmath over x from -40 to 10 (by 1/16 and at thirds), tiny arguments
// and the underflow end. Faults guarded: Phi(x) = erfc(-x/sqrt 2)/2 with the
// quotient's rounding passed on (up to x^2/2 ulps: 700 at x = -37, 760 at -39);
// 1 - Phi(-x) taken where Phi(x) is small; a double function used somewhere.
// The worst measured is 2.2 ulps (the C library's erfcl); 3 is the bound.
TEST(NormalCdf, MatchesMpmathToAFewUlps) {
  const Worst worst = WorstOver("phi", [](Real x) { return NormalCdf(x); });
  RecordProperty("worst_ulps", std::to_string(worst.ulps));
  EXPECT_LE(worst.ulps, 3.0) << "at x = " << Hex(worst.at);
}

// Phi(x) - Phi(-x) against mpmath for x from 0 to 10 and tiny x. Faults guarded: the
// difference of two values of Phi (6 ulps at x = 0.1, every digit for tiny x), the
// rounding of x / sqrt 2 passed on. The worst measured is 0.80 ulp.
TEST(NormalWithin, MatchesMpmathToAnUlp) {
  const Worst worst = WorstOver("within", [](Real x) { return NormalWithin(x); });
  RecordProperty("worst_ulps", std::to_string(worst.ulps));
  EXPECT_LE(worst.ulps, 1.5) << "at x = " << Hex(worst.at);
  EXPECT_TRUE(SameBits(NormalWithin(0), 0.0L));
  EXPECT_EQ(NormalWithin(kInf), 1);
  EXPECT_TRUE(SameBits(NormalWithin(-0.5L), -NormalWithin(0.5L)));
}

// Phi^-1 against mpmath from p = 2^-16445 (the smallest subnormal) to 1 - 2^-64
// (the largest Real below 1), three per decade down to 1e-300, then every 73rd
// decade, the central part in 102 steps, both ends of the central part. Faults
// guarded: a start or a stopping rule that leaves Newton short of the root (errors of
// thousands of ulps), p - 1/2 or 1 - p taken where they round, the tail of deep p
// lost to underflow. The worst measured is 1.03 ulps (central part: erfl's error of
// up to 0.84 ulps and the final rounding); the bound is erfl's bound plus the
// rounding and a little.
TEST(NormalQuantile, MatchesMpmathToAboutAnUlp) {
  const Worst worst = WorstOver("quantile", Quantile);
  RecordProperty("worst_ulps", std::to_string(worst.ulps));
  EXPECT_LE(worst.ulps, 1.5) << "at p = " << Hex(worst.at);
}

// The centred form against mpmath, for |q| from 2^-16440 to 1/2 - 1e-19: the same
// bound (the worst measured is 0.82 ulps). Fault guarded: q added to 1/2 before
// the quantile is taken (at q = 1e-15 that alone costs about 10^14 ulps).
TEST(NormalQuantileCentred, MatchesMpmathToAboutAnUlp) {
  const Worst worst = WorstOver("centred", Centred);
  RecordProperty("worst_ulps", std::to_string(worst.ulps));
  EXPECT_LE(worst.ulps, 1.5) << "at q = " << Hex(worst.at);
}

// The two quantiles agree bit for bit where both apply (p = 1/2 + q with p - 1/2
// exact, p >= 1/4), the centred one is odd, and both end at the infinities. Faults
// guarded: the two paths drifting apart, a sign lost at q = -0, the ends returning
// a large finite number.
TEST(NormalQuantile, CentredFormAndEnds) {
  for (int k = 0; k <= 3000; ++k) {
    const Real p = 0.25L + static_cast<Real>(k) / 4000;  // 0.25 to 1
    if (p >= 1) break;
    EXPECT_TRUE(SameBits(Quantile(p), Centred(p - 0.5L))) << static_cast<double>(p);
  }
  for (Real q : {0.1L, 0.25L, 0.3L, 0.49L, 1e-30L, 0x1p-16440L}) {
    EXPECT_TRUE(SameBits(Centred(-q), -Centred(q))) << static_cast<double>(q);
  }
  EXPECT_TRUE(SameBits(Centred(0), 0.0L));
  EXPECT_TRUE(SameBits(Centred(-0.0L), 0.0L));
  EXPECT_TRUE(SameBits(Quantile(0.5L), 0.0L));
  EXPECT_EQ(Quantile(0), -kInf);
  EXPECT_EQ(Quantile(1), kInf);
  EXPECT_EQ(Centred(-0.5L), -kInf);
  EXPECT_EQ(Centred(0.5L), kInf);
  EXPECT_EQ(NormalCdf(-kInf), 0);
  EXPECT_EQ(NormalCdf(kInf), 1);
  EXPECT_TRUE(std::isnan(NormalCdf(kNaN)));
}

// Arguments outside the domain give status -1 and NaN. Fault guarded: a NaN or an
// out-of-range p passed to the iteration (an endless loop or a number).
TEST(NormalQuantile, RefusesArgumentsOutsideTheDomain) {
  struct Case {
    Real argument;
    bool centred;
  };
  const Case cases[] = {{kNaN, false}, {-0x1p-16445L, false}, {1 + 0x1p-63L, false}, {-kInf, false},
                        {kInf, false}, {kNaN, true},          {0.5L + 0x1p-64L, true}, {-0.75L, true}};
  for (const Case& c : cases) {
    Real x = 0;
    std::int32_t status = 0;
    if (c.centred) {
      NormalQuantileCentred(c.argument, x, status);
    } else {
      NormalQuantile(c.argument, x, status);
    }
    EXPECT_EQ(status, -1) << Hex(c.argument);
    EXPECT_TRUE(std::isnan(x)) << Hex(c.argument);
  }
}

// Dense scans across the joints of the method (p = 1/4, the deep tail's 2^-1000,
// the central shortcut's 2^-40 from 1/2) and the whole exponent range: the quantile
// never decreases and Phi of it gives p back. Faults guarded: a jump at a joint, a
// step that does not settle (a result off by far more than the references' points
// show).
TEST(NormalQuantile, MonotoneAndInvertedAcrossTheJoints) {
  struct Joint {
    const char* what;
    Real p;
    Real spacing;
  };
  const Joint joints[] = {{"central and tail", 0.25L, 0x1p-64L},
                          {"tail and deep tail", 0x1p-1000L, 0x1p-1063L},
                          {"the central shortcut", 0.5L - 0x1p-40L, 0x1p-104L}};
  for (const Joint& j : joints) {
    Real previous = -kInf;
    for (int k = -200; k <= 200; ++k) {
      const Real p = j.p + static_cast<Real>(k) * j.spacing;
      const Real x = Quantile(p);
      EXPECT_GE(x, previous) << j.what << " at k = " << k;
      previous = x;
    }
  }
  Real previous = -kInf;
  for (int e = -16445; e <= -2; ++e) {
    const Real p = ldexpl(1, e);
    const Real x = Quantile(p);
    ASSERT_GT(x, previous) << "p = 2^" << e;
    previous = x;
    if (e > -16300) {
      // Phi's relative error is a few ulps, and Phi(x) is within an ulp of x of p.
      const Real back = NormalCdf(x);
      EXPECT_LE(fabsl(back - p) / p, 0x1p-55L * (1 + x * x)) << "p = 2^" << e;
    }
  }
}

}  // namespace
