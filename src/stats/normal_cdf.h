// The standard normal distribution function Phi and its inverse, in Real.
//
// NormalCdf(x): Phi(x), the probability that a standard normal variable is at most x.
//   Inputs:   any x.
//   Outputs:  Phi(x) in [0, 1] (0 below about -150.7, where it is smaller than every
//             Real; 1 above about 9.2); NaN for NaN.
//   Status:   none: it cannot fail.
//   Accuracy: x <= 0 from the C library's erfcl at y = -x/sqrt 2, with a first-order
//             term for the error of y's rounding (which alone would cost up to
//             x^2/2 units in the last place: 700 at x = -37); x > 0 as 1 - Phi(-x).
//             Measured against mpmath over x in [-40, 10] and tiny x: at most 2.3
//             units in the last place (at x = -14.9), erfcl's own error.
//
// NormalWithin(x): Phi(x) - Phi(-x) = erf(x / sqrt 2), the probability that a
//   standard normal variable lies within [-x, x], for x >= 0.
//   Inputs:   x >= 0 (a negative x gives the negative of NormalWithin(-x)).
//   Outputs:  erf(x / sqrt 2), from the C library's erfl with the rounding of
//             x / sqrt 2 corrected as in NormalCdf; NaN for NaN.
//   Status:   none.
//   Accuracy: a difference of two values of Phi would lose the digits they share
//             (for x = 0.1, 1 of 19; all of them for tiny x); this keeps erfl's:
//             measured against mpmath, at most 0.80 units in the last place.
//
// NormalQuantile(p, x, status): x = Phi^-1(p).
//   Inputs:   p in [0, 1].
//   Outputs:  x; -inf for p = 0 and +inf for p = 1.
//   Status:   0; -1 when p is NaN or outside [0, 1] (x is then NaN).
//   Accuracy: Newton's method on the exact equation, from a start on the side of
//             the root from which every step moves towards it (the functions
//             solved are concave), so it neither overshoots nor stops early:
//             - p < 1/4 (and 1 - p for p > 3/4, exact there): t = -x solves
//               ln Phi(-t) = ln p, with Phi(-t) from NormalCdf, the residual as
//               log1p((Phi - p) / p); below p = 2^-1000 Phi is not formed at all:
//               ln Phi(-t) = -t^2/2 - ln sqrt(2 pi) + ln R(t), R the Mills ratio
//               Phi(-t)/phi(t) by its continued fraction, so subnormal p work too;
//             - 1/4 <= p <= 3/4: erf(x/sqrt 2)/2 = p - 1/2 (exact), so that x near 0
//               keeps its relative precision.
//             The error in x is Phi's relative error divided by about x^2 in the
//             tails, and erfl's error passed on in the central part. Measured
//             against mpmath from p = 2^-16445 to 1 - 2^-64, in units of the last
//             place of x: at most 1.03 in the central part (erfl's error of up to
//             0.84 and the final rounding), 0.54 in the tails, 0.49 below 2^-1000.
//
// NormalQuantileCentred(q, x, status): x with Phi(x) = 1/2 + q, for a probability
//   given by its distance from 1/2, which keeps q's relative precision where 1/2 + q
//   itself would round it away (|q| < 2^-65 is no Real of the form 1/2 + q).
//   Inputs:   q in [-1/2, 1/2].
//   Outputs:  x, odd in q (x(-q) = -x(q) exactly); +-inf at q = +-1/2; 0 at q = 0.
//   Status:   0; -1 when q is NaN or outside [-1/2, 1/2] (x is then NaN).
//   Accuracy: as NormalQuantile: |q| <= 1/4 is the central equation on |q|, beyond it
//             the tail equation on 1/2 - |q| (exact there). Measured against mpmath
//             for |q| from 2^-16440 to 1/2 - 1e-19: at most 0.82 units in the last
//             place.
//
// No I/O, no state: the same argument always gives the same bits.
#pragma once

#include <cstdint>

#include "core/real.h"

Real NormalCdf(Real x);
Real NormalWithin(Real x);
void NormalQuantile(Real p, Real& x, std::int32_t& status);
void NormalQuantileCentred(Real q, Real& x, std::int32_t& status);

// The constants of the functions above, each the Real nearest to the value named
// (tests/stats/normal_cdf_test.cpp compares each with mpmath's).
inline constexpr Real kInverseSqrt2High = 0xb504f333f9de6484p-64L;  // 1/sqrt(2)
inline constexpr Real kInverseSqrt2Low = 0xb2fb1366ea957d3ep-129L;  // 1/sqrt(2) - kInverseSqrt2High
inline constexpr Real kInverseSqrtPi = 0x906eba8214db688dp-64L;     // 1/sqrt(pi)
inline constexpr Real kInverseSqrt2Pi = 0xcc42299ea1b28468p-65L;    // 1/sqrt(2 pi)
inline constexpr Real kSqrt2Pi = 0xa06c98ffb1382cb3p-62L;           // sqrt(2 pi)
inline constexpr Real kLogSqrt2Pi = 0xeb3f8e4325f5a535p-64L;        // ln sqrt(2 pi)
inline constexpr Real kLn2High = 0xb17217f7d1cf0000p-64L;           // ln 2 cut to 48 bits (e * it is exact)
inline constexpr Real kLn2Low = 0xf35793c7673007e6p-113L;           // ln 2 - kLn2High
