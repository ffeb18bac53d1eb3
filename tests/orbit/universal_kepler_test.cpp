// The universal Kepler equation: the Stumpff functions across their branches and
// the solver's convergence at the edges of its range.
#include "orbit/universal_kepler.h"

#include <cmath>
#include <cstdio>

#include <gtest/gtest.h>

#include "orbit/orbit_constants.h"

namespace {

constexpr Real kUnit = 0x1p-64L;

// The closed forms, accurate where nothing cancels (|x| well above 1).
StumpffValues ClosedForm(Real psi) {
  StumpffValues s;
  if (psi > 0) {
    const Real x = std::sqrt(psi);
    s.c0 = std::cos(x);
    s.c1 = std::sin(x) / x;
    s.c2 = (1 - std::cos(x)) / psi;
    s.c3 = (x - std::sin(x)) / (x * psi);
  } else {
    const Real x = std::sqrt(-psi);
    s.c0 = std::cosh(x);
    s.c1 = std::sinh(x) / x;
    s.c2 = (std::cosh(x) - 1) / -psi;
    s.c3 = (std::sinh(x) - x) / (x * -psi);
  }
  return s;
}

// A wrong doubling formula, a wrong coefficient or a branch limit off by a factor
// shows as a jump between the branches or a departure from the closed forms; near
// psi = 0 the series' values are checked against their leading terms.
TEST(StumpffFunctions, AgreeAcrossTheirBranches) {
  struct Case {
    Real psi;
    Real tolerance;  // relative for c2, c3; absolute for c0, c1 (scaled by max(1, |c|))
  };
  const Case cases[] = {
      // Series after two halvings against the closed forms (which lose about 3 bits here).
      {9.8L, 64 * kUnit}, {4.5L, 64 * kUnit}, {2.0L, 64 * kUnit},
      // Either side of the branch limits: psi = -9 (closed hyperbolic), 16 (closed elliptic).
      {-9.0L, 32 * kUnit}, {std::nextafter(Real(-9), Real(-10)), 32 * kUnit},
      {16.0L, 64 * kUnit}, {std::nextafter(Real(16), Real(17)), 64 * kUnit},
      // Far on both sides, closed forms on both sides of the comparison.
      {-400.0L, 8 * kUnit}, {30.0L, 8 * kUnit},
      // Hyperbolic with halvings.
      {-8.0L, 32 * kUnit}, {-3.0L, 32 * kUnit}, {-1.5L, 32 * kUnit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<double>(c.psi));
    const StumpffValues got = StumpffFunctions(c.psi), want = ClosedForm(c.psi);
    EXPECT_NEAR(static_cast<double>((got.c2 - want.c2) / want.c2), 0, static_cast<double>(c.tolerance));
    EXPECT_NEAR(static_cast<double>((got.c3 - want.c3) / want.c3), 0, static_cast<double>(c.tolerance));
    const Real scale0 = std::fmax(1, std::fabs(want.c0)), scale1 = std::fmax(1, std::fabs(want.c1));
    EXPECT_NEAR(static_cast<double>((got.c0 - want.c0) / scale0), 0, static_cast<double>(c.tolerance));
    EXPECT_NEAR(static_cast<double>((got.c1 - want.c1) / scale1), 0, static_cast<double>(c.tolerance));
  }
  // Near 0 the series: c2 = 1/2 - psi/24 + ..., c3 = 1/6 - psi/120 + ...
  for (Real psi : {1e-30L, -1e-30L, 1e-10L}) {
    const StumpffValues s = StumpffFunctions(psi);
    EXPECT_EQ(s.c2, 0.5L - psi / 24);
    EXPECT_EQ(s.c3, 1 / 6.0L - psi / 120);
  }
  const StumpffValues zero = StumpffFunctions(0);
  EXPECT_EQ(zero.c0, 1);
  EXPECT_EQ(zero.c1, 1);
  EXPECT_EQ(zero.c2, 0.5L);
  EXPECT_EQ(zero.c3, 1 / 6.0L);
}

// Every e and tau converges, to a residual of a few units of the equation's largest
// term or of u times the slope, in few evaluations: e from 0 to 10^6 with the values next to 1, tau from
// 10^-300 to 10^100 (reduced to |M| <= pi for ellipses, as the caller does), both signs.
TEST(UniversalAnomaly, ConvergesEverywhere) {
  const Real eccentricities[] = {0,     1e-12L, 0.3L, 0.9L,  std::nextafter(Real(1), Real(0)),
                                 1,     std::nextafter(Real(1), Real(2)), 1.5L, 10, 1e6L};
  const Real times[] = {1e-300L, 1e-20L, 1e-5L, 0.3L, 1, 7, 1e3L, 1e5L, 1e10L, 1e20L, 1e100L};
  int most = 0;
  for (Real e : eccentricities) {
    for (Real t0 : times) {
      for (Real sign : {1.0L, -1.0L}) {
        Real tau = sign * t0;
        if (e < 1) {
          const Real m_per_tau = (1 - e) * std::sqrt(1 - e);
          const Real m = m_per_tau * tau;
          if (std::fabs(m) > kPi) tau = std::remainder(m, kTwoPi) / m_per_tau;
        }
        SCOPED_TRACE(::testing::Message() << "e " << static_cast<double>(e) << " tau " << static_cast<double>(tau));
        int iterations = 0;
        const Real u = UniversalAnomaly(e, tau, iterations);
        const StumpffValues c = StumpffFunctions((1 - e) * u * u);
        const Real cubic = e * u * u * u * c.c3;
        const Real residual = u + cubic - tau;
        // The terms' rounding, and a unit of u times the slope r/q (the best u can do).
        const Real slope = 1 + e * u * u * c.c2;
        const Real scale = std::fmax(std::fabs(u), std::fmax(std::fabs(cubic), std::fabs(tau))) + slope * std::fabs(u);
        EXPECT_LE(std::fabs(residual), 8 * kUnit * scale);
        EXPECT_EQ(std::signbit(u), std::signbit(tau));
        EXPECT_LE(iterations, 40);
        most = std::max(most, iterations);
      }
    }
  }
  std::printf("most evaluations of Kepler's equation: %d\n", most);
}

}  // namespace
