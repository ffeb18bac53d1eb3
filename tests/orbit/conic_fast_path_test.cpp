// The elliptic fast path against its plain form: EllipticAnomaly against
// UniversalAnomaly over ellipses of every e (to within 2^-64 of the parabola) and
// every reduced mean anomaly, and StateFromElements against
// StateFromElementsPlain over random ellipses.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>

#include <gtest/gtest.h>

#include "orbit/conic.h"
#include "orbit/orbit_constants.h"
#include "orbit/universal_kepler.h"

namespace {

constexpr Real kUnit = 0x1p-64L;

// tau of the mean anomaly m on an ellipse of eccentricity e.
Real TauOf(Real e, Real m) {
  const Real alpha = 1 - e;
  return m / (alpha * std::sqrt(alpha));
}

// How far the fast G values are from the plain ones, in units of 2^-64 of the
// scale each enters the state with: G2 and G1 in q (1 - G2, sqrt(1 + e) G1) next
// to r/q = 1 + e G2, G0 in the velocity next to max(|G0|, |G1| sqrt(1 - e)) (the
// velocity's two parts in the plane, up to common factors).
Real Difference(Real e, const UniversalValues& fast, const UniversalValues& plain) {
  const Real r = 1 + e * plain.g2;
  const Real v = std::fmax(std::fabs(plain.g0), std::fabs(plain.g1) * std::sqrt(1 - e));
  return std::fmax(std::fmax(std::fabs(fast.g2 - plain.g2), std::fabs(fast.g1 - plain.g1)) / r,
                   std::fabs(fast.g0 - plain.g0) / v) /
         kUnit;
}

// Guards the fast solver: a wrong start, a sign in the Taylor finish, a finish
// taken too early or a hand-over that loses the plain solver's values shows as
// G values away from the plain solver's (the finish's own error is below 2^-68;
// what is left is the rounding of u itself, a unit of u times the slope). The
// grid spans e from 0 to the Real below 1 and M from 0 to pi on both sides,
// where the start is worst (near the parabola at perihelion).
TEST(EllipticAnomaly, AgreesWithTheUniversalSolver) {
  const Real one_below = std::nextafter(Real(1), Real(0));
  const Real es[] = {0, 1e-15L, 0.1L, 0.5L, 0.9L, 0.99L, 0.9999L, 1 - 1e-8L, 1 - 1e-12L, 1 - 1e-16L, one_below};
  const Real ms[] = {1e-300L, 1e-18L, 1e-9L, 1e-4L, 0.01L, 0.3L, 1, 2, 3, 3.1L, kPi};
  Real worst = 0;
  int most = 0;
  for (const Real e : es) {
    for (const Real m : ms) {
      for (const Real sign : {1.0L, -1.0L}) {
        const Real tau = sign * TauOf(e, m);
        SCOPED_TRACE(::testing::Message() << "e " << static_cast<double>(e) << " M " << static_cast<double>(m * sign));
        int fast_iterations = 0, plain_iterations = 0;
        UniversalValues fast;
        StumpffValues c;
        const Real u_fast = EllipticAnomaly(e, tau, fast_iterations, fast);
        const Real u_plain = UniversalAnomaly(e, tau, plain_iterations, c);
        const UniversalValues plain = ValuesAt(u_plain, c);
        EXPECT_EQ(std::signbit(u_fast), std::signbit(tau));
        const Real slope = 1 + e * plain.g2;
        EXPECT_LE(std::fabs(u_fast - u_plain), 8 * kUnit * std::fabs(u_plain) * slope);
        const Real difference = Difference(e, fast, plain);
        EXPECT_LE(difference, 24);
        worst = std::fmax(worst, difference);
        most = std::max(most, fast_iterations);
        EXPECT_LE(fast_iterations, 4 + 40);  // four steps, then at most the plain solver's own
      }
    }
  }
  std::printf("grid: worst difference %.1f units of 2^-64, most evaluations %d\n", static_cast<double>(worst), most);
}

// Guards the speed claim's premise and the states: over random ellipses (the
// spread of the benchmarks, and near-parabolic ones near perihelion) the fast
// path's states are within 48 units of 2^-64 of the plain path's, and nearly every
// orbit takes one evaluation. (Each path is within about 25 units of the exact
// state for the same reduced time, measured against 113-bit arithmetic: the
// rounding of u, up to 16 units where |u| > 16, and of the rate; the two errors
// are not the same, so their difference may reach their sum.)
TEST(StateFromElements, FastPathAgreesWithThePlainPath) {
  std::mt19937_64 random(1234);
  std::uniform_real_distribution<double> unit(0, 1);
  constexpr Real kEpoch = 2460000.5L;
  Real worst_r = 0, worst_v = 0;
  long one_evaluation = 0, total = 0;
  for (int k = 0; k < 200000; ++k) {
    ConicElements el;
    const bool near_parabola = k % 4 == 3;
    el.e = near_parabola ? 1 - std::pow(10.0L, -1 - 11 * static_cast<Real>(unit(random))) : 0.95L * unit(random);
    el.q = 0.05L + 5 * static_cast<Real>(unit(random));
    el.tp = kEpoch + (near_parabola ? 60 : 4000) * (2 * static_cast<Real>(unit(random)) - 1);
    el.node = 360 * static_cast<Real>(unit(random));
    el.w = 360 * static_cast<Real>(unit(random));
    el.i = 180 * static_cast<Real>(unit(random));
    for (ReferenceFrame frame : {ReferenceFrame::kEcliptic, ReferenceFrame::kEquatorial}) {
      CartesianState fast, plain;
      std::int32_t fast_status = -1, plain_status = -1;
      StateFromElements(el, kEpoch, kGmSun, frame, fast, fast_status);
      StateFromElementsPlain(el, kEpoch, kGmSun, frame, plain, plain_status);
      ASSERT_EQ(fast_status, 0);
      ASSERT_EQ(plain_status, 0);
      const Real r = std::sqrt(plain.x * plain.x + plain.y * plain.y + plain.z * plain.z);
      const Real v = std::sqrt(plain.vx * plain.vx + plain.vy * plain.vy + plain.vz * plain.vz);
      const Real dr = std::fmax(std::fmax(std::fabs(fast.x - plain.x), std::fabs(fast.y - plain.y)),
                                std::fabs(fast.z - plain.z)) / r / kUnit;
      const Real dv = std::fmax(std::fmax(std::fabs(fast.vx - plain.vx), std::fabs(fast.vy - plain.vy)),
                                std::fabs(fast.vz - plain.vz)) / v / kUnit;
      ASSERT_LE(dr, 48) << "e " << static_cast<double>(el.e) << " tp " << static_cast<double>(el.tp - kEpoch);
      ASSERT_LE(dv, 48) << "e " << static_cast<double>(el.e) << " tp " << static_cast<double>(el.tp - kEpoch);
      worst_r = std::fmax(worst_r, dr);
      worst_v = std::fmax(worst_v, dv);
    }
    // The evaluations of the orbit's own tau, as StateFromElements reduces it.
    const Real alpha = 1 - el.e;
    Real tau = std::sqrt(kGmSun / (el.q * el.q * el.q)) * (kEpoch - el.tp);
    const Real m = alpha * std::sqrt(alpha) * tau;
    if (std::fabs(m) > kPi) tau = std::remainder(m, kTwoPi) / (alpha * std::sqrt(alpha));
    int iterations = 0;
    UniversalValues g;
    EllipticAnomaly(el.e, tau, iterations, g);
    one_evaluation += iterations == 1;
    ++total;
  }
  std::printf("random ellipses: worst differences position %.1f, velocity %.1f units of 2^-64; one evaluation for "
              "%.4f of them\n",
              static_cast<double>(worst_r), static_cast<double>(worst_v),
              static_cast<double>(one_evaluation) / static_cast<double>(total));
  EXPECT_GT(one_evaluation, total * 9 / 10);
}

}  // namespace
