// Angles in degrees: their sine and cosine, reduced exactly.
#pragma once

#include <cmath>

#include "core/real.h"
#include "orbit/orbit_constants.h"

// NearestInteger: x rounded to the nearest integer, ties to even, for |x| < 2^62: the
// sum with 1.5 * 2^63 lies in [2^63, 2^64), whose unit in the last place is 1.
// (nearbyintl, which saves and restores the floating-point environment, takes 30
// times as long.)
inline Real NearestInteger(Real x) {
  constexpr Real kShift = 0x1.8p63L;
  return (x + kShift) - kShift;
}

// WholeTurnsOff: degrees less the nearest multiple of 360, in [-180, 180], exactly:
// d - 360 n is exact for |d| < 2^62 (360 n is, and the difference is a multiple of
// d's last unit with at most 9 bits above it); remainderl beyond.
inline Real WholeTurnsOff(Real degrees) {
  return std::fabs(degrees) < 0x1p62L ? degrees - 360 * NearestInteger(degrees / 360)
                                      : std::remainder(degrees, Real(360));
}

// DegreesInTurn: an angle in radians as degrees in [0, 360): one rounded product by
// 180/pi, then 360 added below 0 (and taken off again where -tiny + 360 rounds to 360).
inline Real DegreesInTurn(Real radians) {
  Real degrees = radians * kDegreesPerRadian;
  if (degrees < 0) degrees += 360;
  if (degrees >= 360) degrees -= 360;  // -tiny + 360 rounds to 360
  return degrees;
}

// SinCosDegrees: what, inputs, outputs, status.
//   What: sin and cos of an angle in degrees. The angle is reduced exactly: by the
//   nearest multiple of 360 (d - 360 n is exact for |d| < 2^62: 360 n is, and the
//   difference is a multiple of d's last unit with at most 9 bits above it;
//   remainderl beyond), then by the nearest multiple of 90, also exact, then by the
//   nearest multiple of 5.625 degrees (exact too), which leaves |h| <= 2.8125
//   degrees. Only h is rounded into radians; sin h and cos h - 1 come from the
//   Stumpff series cut to five and six terms, and sin and cos of the angle from the
//   table kSinCosTable of sin and cos of k 5.625 degrees, each held as two Reals, so
//   the sum is rounded about once: within 1 unit of 2^-64 of sincosl after the same
//   reduction (tests/orbit/angles_test.cpp); against the exact values (mpmath)
//   within 0.61 units: 0.6006 measured over that test's 2,000,001 angles, and the
//   test holds 0.61 over the reference table's 2,421 (tests/data/orbit/
//   conic_reference.txt), where the full Stumpff series on the whole rest (the
//   form before the table) was 1.7. sin(-d) is -sin d and cos(-d) is cos d to the
//   bit (but for the sign of a zero). The quarter and the table entry are picked
//   without a branch. Multiples of 90 degrees give exact 0, 1, -1. bench/README.md
//   has the A/B.
//   Inputs: degrees, finite. Outputs: sine, cosine. Status: none.
void SinCosDegrees(Real degrees, Real& sine, Real& cosine);

// The table of SinCosDegrees: sin and cos of k 5.625 degrees for k = 0..8, each as
// the nearest Real (hi) and the nearest Real of the rest (lo).
struct SinCosEntry {
  Real s_hi, s_lo, c_hi, c_lo;
};
inline constexpr int kSinCosTableEntries = 9;
inline constexpr SinCosEntry kSinCosTable[kSinCosTableEntries] = {
    // sin(k 5.625 deg) = s_hi + s_lo, cos(k 5.625 deg) = c_hi + c_lo, k = 0..8; each
    // hi the nearest Real, each lo the nearest Real of the rest (tests/orbit/
    // constants_test.cpp compares every entry with mpmath's).
    {0x0p+0L, 0x0p+0L, 0x8000000000000000p-63L, 0x0p+0L},                                             // 0
    {0xC8BD35E14DA15F0Fp-67L, -0xE31A4DDAD10231DCp-133L, 0xFEC46D1E89292CF0p-64L, 0x82721DFB8E4DD3DFp-129L},  // 5.625
    {0xC7C5C1E34D3055B2p-66L, 0xB991801C9F99B0A0p-131L, 0xFB14BE7FBAE58156p-64L, 0x85CA8D87F4A9C8BBp-130L},   // 11.25
    {0x94A03176ACF82D46p-65L, -0xA368B1184B281159p-130L, 0xF4FA0AB6316ED2ECp-64L, 0xB1E2E3F81DB8C62Bp-131L},  // 16.875
    {0xC3EF1535754B168Dp-65L, 0xC48B0A967BF770DEp-131L, 0xEC835E79946A3145p-64L, 0xFCC20463583AC302p-129L},   // 22.5
    {0xF15AE9C037B1D8F0p-65L, 0xD891D3C684161E3Bp-130L, 0xE1C5978C05ED8692p-64L, -0xB1757C8D073A7F00p-132L},  // 28.125
    {0x8E39D9CD73464365p-64L, -0x88B6602680156F31p-129L, 0xD4DB3148750D181Ap-64L, -0x9CF17492537C1975p-132L}, // 33.75
    {0xA267992848EEB0C0p-64L, 0xED459FB8D6688D37p-130L, 0xC5E40358A8BA05A7p-64L, 0x87B44BB324CE64D6p-129L},   // 39.375
    {0xB504F333F9DE6484p-64L, 0xB2FB1366EA957D3Ep-129L, 0xB504F333F9DE6484p-64L, 0xB2FB1366EA957D3Ep-129L},   // 45
};

// SinCosDegreesByLibrary: the same reduction by turns and quarters, then sincosl on
// the rest: the plain form the table and series are tested against.
void SinCosDegreesByLibrary(Real degrees, Real& sine, Real& cosine);
