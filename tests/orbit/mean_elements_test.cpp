// The database's derived a and M0: the Gaussian mean motion, the reduction of
// elliptic mean anomalies to [0, 360) and the hyperbolic ones left as they are.
#include "orbit/mean_elements.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

TEST(MeanElements, GaussianMeanAnomaly) {
  // n = k a^-1.5 rad/d: for a = 1 au, 0.98560768... degrees per day.
  const Real n_deg = 0.01720209895L * 180 / 3.14159265358979323846L;
  struct Case {
    const char* name;
    Real a, e, days;  // days = epoch - tp
    Real expected;
  };
  const Case cases[] = {
      {"one day", 1, 0.2L, 1, n_deg},
      {"before perihelion: reduced into [0, 360)", 1, 0.2L, -1, 360 - n_deg},
      {"many turns", 1, 0.2L, 3 * 365.2568983L + 1, n_deg},
      {"a = 4 au: an eighth of the rate", 4, 0.5L, 8, n_deg},
      {"hyperbolic: |a|, not reduced", -1, 1.5L, -1000, -1000 * n_deg},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Real tp = 2450000.5L;
    EXPECT_NEAR(static_cast<double>(GaussMeanAnomalyDegrees(c.a, c.e, tp, tp + c.days)),
                static_cast<double>(c.expected), 1e-6);
  }
  EXPECT_EQ(SemiMajorAxisFromPerihelion(0.5L, 1), 2);
  EXPECT_EQ(SemiMajorAxisFromPerihelion(2, 1), -1);
  EXPECT_TRUE(std::isinf(SemiMajorAxisFromPerihelion(1, 1)));
}

}  // namespace
