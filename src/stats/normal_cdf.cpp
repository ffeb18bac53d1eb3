#include "stats/normal_cdf.h"

#include <cmath>
#include <limits>

namespace {

constexpr Real kNaN = std::numeric_limits<Real>::quiet_NaN();
constexpr Real kInfinity = std::numeric_limits<Real>::infinity();

// Below this p the tail quantile works with ln Phi alone (Phi would come near the
// end of the Real range); its root lies above t = 37, where the Mills ratio's
// continued fraction converges within 12 terms.
constexpr Real kDeepTail = 0x1p-1000L;

// Newton's steps stop one step after the first that moves x by at most 2^-32 of
// itself: the error after such a step is of the order of its square, and the last
// step takes it below the rounding. The cap is never reached: over the whole range
// of p at most 7 steps are taken (4 in the deep tail, 5 in the central part).
constexpr Real kSmallStep = 0x1p-32L;
constexpr int kMaxSteps = 100;

// a = high + low exactly, each half with at most 32 significant bits (Dekker's
// split, for the 64-bit significand: the factor is 2^32 + 1). |a| far from overflow.
void SplitHalves(Real a, Real& high, Real& low) {
  constexpr Real kSplitter = 4294967297.0L;  // 2^32 + 1
  const Real c = kSplitter * a;
  high = c - (c - a);
  low = a - high;
}

// product + error = a * b exactly (Dekker's product), when neither overflows and
// the error does not underflow.
void ExactProduct(Real a, Real b, Real& product, Real& error) {
  product = a * b;
  Real a_high, a_low, b_high, b_low;
  SplitHalves(a, a_high, a_low);
  SplitHalves(b, b_high, b_low);
  error = (((a_high * b_high - product) + a_high * b_low) + a_low * b_high) + a_low * b_low;
}

// high + low = t / sqrt(2) to about 2^-127 relative: the exact product with the
// rounded constant, plus t times the constant's rest.
void DivideBySqrt2(Real t, Real& high, Real& low) {
  Real error;
  ExactProduct(t, kInverseSqrt2High, high, error);
  low = error + t * kInverseSqrt2Low;
}

// Phi(-t) = erfc(t / sqrt 2) / 2 for t >= 0. With y + dy = t / sqrt 2, erfc(y + dy)
// = erfc(y) - (2 / sqrt pi) e^(-y^2) dy, to within 2 y^4 2^-128 of erfc(y) (the
// second-order term; dy is at most 2^-64 y): so the rounding of t / sqrt 2, which
// changes erfc by y^2 2^-63 of itself, is corrected instead of passed on.
Real LowerTail(Real t) {
  if (t > 200) return 0;  // Phi(-151) is already below the smallest Real
  Real y, dy;
  DivideBySqrt2(t, y, dy);
  return erfcl(y) / 2 - (expl(-(y * y)) * kInverseSqrtPi) * dy;
}

// phi(t), the standard normal density.
Real Density(Real t) { return expl(-(t * t) / 2) * kInverseSqrt2Pi; }

// R(t) = Phi(-t) / phi(t) for t >= 30, by the continued fraction
// 1 / (t + 1 / (t + 2 / (t + 3 / (t + ...)))), evaluated from its 12th term back:
// for t >= 30 the terms left out change it by less than 1e-30 of itself.
Real MillsRatio(Real t) {
  Real rest = 0;
  for (int k = 12; k >= 1; --k) rest = static_cast<Real>(k) / (t + rest);
  return 1 / (t + rest);
}

// t >= 0 with Phi(-t) = p, for 0 <= p <= 1/4: Newton's method on
// g(t) = ln Phi(-t) - ln p, which is concave and decreasing, with g' = -1/R(t).
// The start t0 = sqrt(-2 ln p) lies above the root (phi(t0) = p / sqrt(2 pi) and
// Phi(-t) < phi(t) / t, so Phi(-t0) < p for t0 > 0.4; here t0 >= 1.66), and from
// above the root every Newton step of a concave decreasing function lands between
// the root and the point it started from.
Real TailQuantile(Real p) {
  if (p == 0) return kInfinity;
  // ln p = e ln 2 + ln f for p = f 2^e, 1/2 <= f < 1, as the exact e kLn2High and
  // the small rest (|e| < 2^15, and kLn2High has 48 significant bits).
  int e = 0;
  const Real f = frexpl(p, &e);
  const Real log_p_high = static_cast<Real>(e) * kLn2High;
  const Real log_p_low = static_cast<Real>(e) * kLn2Low + logl(f);
  Real t = sqrtl(-2 * (log_p_high + log_p_low));
  const bool deep = p < kDeepTail;
  bool last = false;
  for (int i = 0; i < kMaxSteps; ++i) {
    Real step;
    if (deep) {
      // g = ln phi(t) + ln R(t) - ln p, nothing near the Real range. The two large
      // terms, -t^2/2 and ln p (up to 11400 in magnitude), cancel: t^2 is taken
      // exactly (square + rest) and ln p in two parts, so that their difference is
      // exact near the root and only terms below 10 are rounded.
      Real square, rest;
      ExactProduct(t, t, square, rest);
      const Real ratio = MillsRatio(t);
      const Real large = -(square / 2) - log_p_high;
      const Real small = (((-(rest / 2)) - kLogSqrt2Pi) + logl(ratio)) - log_p_low;
      step = (large + small) * ratio;
    } else {
      // g as log1p of the relative residual: no cancellation of two logarithms.
      const Real tail = LowerTail(t);
      step = log1pl((tail - p) / p) * (tail / Density(t));
    }
    t = t + step;
    if (last) break;
    last = fabsl(step) <= t * kSmallStep;
  }
  return t;
}

// x >= 0 with erf(x / sqrt 2) / 2 = a, for 0 <= a <= 1/4: Newton's method on
// f(x) = erf(x / sqrt 2) / 2 - a, concave and increasing for x >= 0, f' = phi(x).
// The start x0 = sqrt(2 pi) a lies below the root (erf(y) < 2 y / sqrt pi), and from
// below every step of a concave increasing function stays at or below the root.
// For a < 2^-40 the start itself is the answer: the root is x0 (1 + x0^2/6 + ...),
// and x0^2/6 < 2^-74.
Real CentralQuantile(Real a) {
  Real x = kSqrt2Pi * a;
  if (a < 0x1p-40L) return x;
  bool last = false;
  for (int i = 0; i < kMaxSteps; ++i) {
    // erf(y + dy) = erf(y) + (2 / sqrt pi) e^(-y^2) dy: y's rounding corrected.
    Real y, dy;
    DivideBySqrt2(x, y, dy);
    const Real half_erf = erfl(y) / 2 + (expl(-(y * y)) * kInverseSqrtPi) * dy;
    const Real step = (half_erf - a) / Density(x);
    x = x - step;
    if (last) break;
    last = fabsl(step) <= x * kSmallStep;
  }
  return x;
}

}  // namespace

Real NormalCdf(Real x) {
  if (std::isnan(x)) return x;
  if (x <= 0) return LowerTail(-x);
  return 1 - LowerTail(x);
}

Real NormalWithin(Real x) {
  if (std::isnan(x)) return x;
  if (x < 0) return -NormalWithin(-x);
  if (x > 200) return 1;  // erf(141) is 1 to far beyond the Real's precision
  // erf(y + dy) = erf(y) + (2 / sqrt pi) e^(-y^2) dy.
  Real y, dy;
  DivideBySqrt2(x, y, dy);
  return erfl(y) + (2 * (expl(-(y * y)) * kInverseSqrtPi)) * dy;
}

void NormalQuantile(Real p, Real& x, std::int32_t& status) {
  status = 0;
  if (!(p >= 0 && p <= 1)) {
    status = -1;
    x = kNaN;
    return;
  }
  if (p < 0.25L) {
    x = -TailQuantile(p);
  } else if (p > 0.75L) {
    x = TailQuantile(1 - p);  // exact: p lies within a factor 2 of 1
  } else {
    const Real q = p - 0.5L;  // exact: p lies within a factor 2 of 1/2
    x = q < 0 ? -CentralQuantile(-q) : CentralQuantile(q);
  }
}

void NormalQuantileCentred(Real q, Real& x, std::int32_t& status) {
  status = 0;
  if (!(q >= -0.5L && q <= 0.5L)) {
    status = -1;
    x = kNaN;
    return;
  }
  const Real a = fabsl(q);
  // 1/2 - a is exact: a lies within a factor 2 of 1/2.
  const Real t = a <= 0.25L ? CentralQuantile(a) : TailQuantile(0.5L - a);
  x = q < 0 ? -t : t;
}
