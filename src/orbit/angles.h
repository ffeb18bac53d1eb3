// Angles in degrees: their sine and cosine, reduced exactly.
#pragma once

#include "core/real.h"

// NearestInteger: x rounded to the nearest integer, ties to even, for |x| < 2^62: the
// sum with 1.5 * 2^63 lies in [2^63, 2^64), whose unit in the last place is 1.
// (nearbyintl, which saves and restores the floating-point environment, takes 30
// times as long.)
inline Real NearestInteger(Real x) {
  constexpr Real kShift = 0x1.8p63L;
  return (x + kShift) - kShift;
}

// SinCosDegrees: what, inputs, outputs, status.
//   What: sin and cos of an angle in degrees. The angle is reduced exactly: by the
//   nearest multiple of 360 (d - 360 n is exact for |d| < 2^62: 360 n is, and the
//   difference is a multiple of d's last unit with at most 9 bits above it;
//   remainderl beyond), then by the nearest multiple of 90, also exact. Only the
//   last quarter turn is rounded into radians, x, and multiples of 90 degrees give
//   exact 0, 1, -1. sin x = x c1(x^2) and cos x = c0(x^2) from the Stumpff series
//   (|x| <= pi/4, so x^2 < 1: the series alone, no halving), which is 2.5 times as
//   fast as sincosl and agrees with it to 2 units of 2^-64 (tests/orbit/angles_test.cpp,
//   bench/README.md).
//   Inputs: degrees, finite. Outputs: sine, cosine. Status: none.
void SinCosDegrees(Real degrees, Real& sine, Real& cosine);

// SinCosDegreesByLibrary: the same reduction, then sincosl: the plain form the
// series is tested against.
void SinCosDegreesByLibrary(Real degrees, Real& sine, Real& cosine);
