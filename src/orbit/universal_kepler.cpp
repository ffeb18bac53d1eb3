#include "orbit/universal_kepler.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace {

constexpr const StumpffSeriesTable& kSeries = kStumpffSeries;
constexpr int kSeriesTerms = kStumpffSeriesTerms;

// Markley's starter for Kepler's equation E - e sin E = M on an ellipse, |M| <= pi:
// the root of a cubic that stands in for sin E (a Pade approximant), within about
// 1.3e-3 of E for every e in [0, 1) (F. L. Markley, Celestial Mechanics and
// Dynamical Astronomy 63, 101-111, 1995). Double precision: it is only a start.
double MarkleyStart(double e, double m) {
  constexpr double kPiD = 3.141592653589793;
  const double am = std::fabs(m);
  const double alpha = (3 * kPiD * kPiD + 1.6 * kPiD * (kPiD - am) / (1 + e)) / (kPiD * kPiD - 6);
  const double d = 3 * (1 - e) + alpha * e;
  const double q = 2 * alpha * d * (1 - e) - m * m;
  const double r = 3 * alpha * d * (d - 1 + e) * m + m * m * m;
  const double w = std::cbrt(std::fabs(r) + std::sqrt(q * q * q + r * r));
  const double w2 = w * w;
  return (2 * r * w2 / (w2 * w2 + w2 * q + q * q) + m) / d;
}

}  // namespace

// Reached by the constants test only.
Real StumpffSeriesCoefficient(int n) {
  if (n >= 2 && n < 2 * kSeriesTerms + 2 && n % 2 == 0) return kSeries.c2[(n - 2) / 2];
  if (n >= 3 && n < 2 * kSeriesTerms + 3 && n % 2 == 1) return kSeries.c3[(n - 3) / 2];
  return 0;
}

StumpffValues StumpffFunctions(Real psi) {
  StumpffValues s;
  if (psi < -9) {
    const Real minus_psi = -psi;
    const Real x = std::sqrt(minus_psi);
    const Real ch = std::cosh(x), sh = std::sinh(x);
    s.c0 = ch;
    s.c1 = sh / x;
    s.c2 = (ch - 1) / minus_psi;
    s.c3 = (sh - x) / (x * minus_psi);
    return s;
  }
  if (psi > 16) {
    const Real x = std::sqrt(psi);
    const Real c = std::cos(x), sn = std::sin(x);
    s.c0 = c;
    s.c1 = sn / x;
    s.c2 = (1 - c) / psi;
    s.c3 = (x - sn) / (x * psi);
    return s;
  }
  int halvings = 0;
  Real y = psi;
  while (y > 1 || y < -1) {
    y /= 4;  // exact
    ++halvings;
  }
  const Real z = -y;
  const Real z2 = z * z, z4 = z2 * z2, z8 = z4 * z4;
  const Real* a = kSeries.c2;
  Real c2 = ((a[0] + z * a[1]) + z2 * (a[2] + z * a[3])) + z4 * ((a[4] + z * a[5]) + z2 * (a[6] + z * a[7])) +
            z8 * (a[8] + z * a[9]);
  a = kSeries.c3;
  Real c3 = ((a[0] + z * a[1]) + z2 * (a[2] + z * a[3])) + z4 * ((a[4] + z * a[5]) + z2 * (a[6] + z * a[7])) +
            z8 * (a[8] + z * a[9]);
  Real c0 = 1 - y * c2;
  Real c1 = 1 - y * c3;
  for (; halvings > 0; --halvings) {
    const Real c3_next = (c2 + c0 * c3) / 4;
    const Real c2_next = c1 * c1 / 2;
    const Real c1_next = c0 * c1;
    const Real c0_next = 2 * c0 * c0 - 1;
    c0 = c0_next;
    c1 = c1_next;
    c2 = c2_next;
    c3 = c3_next;
  }
  s.c0 = c0;
  s.c1 = c1;
  s.c2 = c2;
  s.c3 = c3;
  return s;
}

Real UniversalAnomaly(Real e, Real tau, int& iterations) {
  StumpffValues values;
  return UniversalAnomaly(e, tau, iterations, values);
}

Real UniversalAnomaly(Real e, Real tau, int& iterations, StumpffValues& values) {
  iterations = 0;
  const Real one_minus_e = 1 - e;
  if (!(std::fabs(tau) <= LDBL_MAX)) {  // no root to find: NaN, which the caller refuses
    values = StumpffValues{};
    return std::numeric_limits<Real>::quiet_NaN();
  }
  if (tau == 0) {
    values = StumpffFunctions(0);
    return tau;
  }
  const bool negative = tau < 0;
  const Real t = negative ? -tau : tau;

  // The start: the root of u + e u^3/6 = t, the cubic's real root written without
  // cancellation, u = (6t/e) / (A^2 + 2/e + (2/(eA))^2) with A^3 = 3t/e + sqrt(9t^2/e^2
  // + 8/e^3). A start needs no more than double precision (the iterations make every
  // bit), and outside the doubles' range, or for e = 0, the start is t.
  Real u = t;
  const double e_d = static_cast<double>(e), t_d = static_cast<double>(t);
  if (e_d > 0 && t_d < 1e300 && e_d < 1e100) {
    const double three_t_e = 3 * t_d / e_d;
    const double a = std::cbrt(three_t_e + std::sqrt(three_t_e * three_t_e + 8 / (e_d * e_d * e_d)));
    const double b = 2 / (e_d * a);
    u = 2 * three_t_e / (a * a + 2 / e_d + b * b);
  }
  if (e > 1) {
    // For a large hyperbolic mean anomaly the cubic's root is far too large.
    const Real s = std::sqrt(e - 1);
    const Real m = -one_minus_e * s * t;  // (e - 1)^1.5 tau
    if (m > 1) {
      const Real h = std::log(2 * m / e + 1.8L);
      u = std::fmin(u, h / s);
    }
  }

  // The bracket [lo, hi] of the root. The cube root bound is widened by 2^-56 of
  // itself, so its own rounding cannot put the root outside (the parabola's root is
  // the bound itself).
  Real lo = 0, hi = t;
  if (e >= 1) {
    hi = std::fmin(hi, std::cbrt(6 * t / e) * (1 + 0x1p-56L));
  } else {
    hi = std::fmin(hi, 4 / std::sqrt(one_minus_e));
  }
  if (!(u >= lo && u <= hi)) u = lo + (hi - lo) / 2;

  // Halley's step from u; it stops, keeping u and its Stumpff values, when the
  // step would move u by at most 2^-63 |u| (a unit in its last place or less).
  constexpr Real kTolerance = 0x1p-63L;
  constexpr int kMaxIterations = 200;
  StumpffValues c;
  while (iterations < kMaxIterations) {
    ++iterations;
    const Real u2 = u * u;
    c = StumpffFunctions(one_minus_e * u2);
    const Real f = u + e * u2 * u * c.c3 - t;
    if (f == 0) break;
    if (f > 0) hi = u;
    else lo = u;
    const Real slope = 1 + e * u2 * c.c2;  // r/q
    const Real bend = e * u * c.c1;        // d slope / du
    const Real newton = f / slope;
    const Real step = newton / (1 - newton * bend / (2 * slope));
    if (std::fabs(step) <= kTolerance * u) break;
    Real next = u - step;
    if (!(next >= lo && next <= hi)) {
      next = lo + (hi - lo) / 2;
      if (next <= lo || next >= hi) break;  // the bracket holds no Real between its ends
    }
    u = next;
  }
  values = c;
  return negative ? -u : u;
}

Real EllipticAnomaly(Real e, Real tau, int& iterations, UniversalValues& values) {
  iterations = 0;
  if (tau == 0 || !(e >= 0 && e < 1) || !(std::fabs(tau) <= LDBL_MAX)) {
    StumpffValues c;
    const Real u = UniversalAnomaly(e, tau, iterations, c);
    values = ValuesAt(u, c);
    return u;
  }
  const bool negative = tau < 0;
  const Real t = negative ? -tau : tau;
  const Real alpha = 1 - e;
  const Real root = std::sqrt(alpha);

  // 1. The start, in doubles: Markley's E, one Halley step, u = E / sqrt(1 - e).
  const double e_d = static_cast<double>(e);
  const double m = static_cast<double>(alpha * root * t);
  double big_e = MarkleyStart(e_d, m);
  double sin_e = 0, cos_e = 1;
  sincos(big_e, &sin_e, &cos_e);
  const double f_d = big_e - e_d * sin_e - m, slope_d = 1 - e_d * cos_e, bend_d = e_d * sin_e;
  big_e -= 2 * f_d * slope_d / (2 * slope_d * slope_d - f_d * bend_d);
  Real u = static_cast<Real>(big_e) / root;

  // 2. and 3. Halley's steps in Reals until the finish, inside the root's bracket
  // [0, min(t, 4 / sqrt(1 - e))], as for UniversalAnomaly.
  const Real hi = std::fmin(t, 4 / root);
  constexpr int kMostSteps = 4;
  for (int step = 0; step < kMostSteps && u >= 0 && u <= hi; ++step) {
    ++iterations;
    const Real u2 = u * u;
    const StumpffValues c = StumpffFunctions(alpha * u2);
    const Real g1 = u * c.c1, g2 = u2 * c.c2;
    const Real f = u + e * u2 * u * c.c3 - t;
    const Real slope = 1 + e * g2;  // f' = r/q >= 1
    const Real bend = e * g1;       // f''
    const Real below = 2 * slope * slope - f * bend;
    if (!(below > 0)) break;  // too far from the root for Halley's step
    const Real s = 2 * f * slope / below;
    if ((1 + u2) * (s * s) * std::fabs(s) <= 0x1p-68L) {
      // The finish: the G values at u + d, d = -s, to the second order in d.
      const Real d = -s;
      const Real half_d2 = d * d / 2;
      values.g0 = c.c0 - alpha * (d * g1 + half_d2 * c.c0);
      values.g1 = g1 + d * c.c0 - alpha * (half_d2 * g1);
      values.g2 = g2 + d * g1 + half_d2 * c.c0;
      u += d;
      if (negative) {
        u = -u;
        values.g1 = -values.g1;
      }
      return u;
    }
    u -= s;
  }
  // The hand-over: the plain solver, from its own start.
  int more = 0;
  StumpffValues c;
  const Real plain = UniversalAnomaly(e, tau, more, c);
  iterations += more;
  values = ValuesAt(plain, c);
  return plain;
}
