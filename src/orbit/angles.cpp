#include "orbit/angles.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "orbit/orbit_constants.h"
#include "orbit/universal_kepler.h"

namespace {

// 1.5 * 2^63: a Real in [2^63, 2^64) has a unit of 1 in its last place, so x + kShift
// is x rounded to a whole number, and that number (for |x| < 2^62) is also the
// significand's low bits.
constexpr Real kShift = 0x1.8p63L;

// The whole number k (|k| <= 127) that x + kShift holds, from its low byte: no
// conversion of a Real to int (which sets the x87's rounding mode and back).
int WholeNumberIn(Real shifted) {
  std::uint64_t significand = 0;
  std::memcpy(&significand, &shifted, sizeof significand);
  return static_cast<int>(static_cast<std::int8_t>(significand & 0xFF));
}

// The reduction: the angle as the quarter turn (0..3) and the rest in about [-45,
// 45] degrees, both exact.
void ReduceDegrees(Real degrees, int& quarter, Real& rest) {
  Real turn = degrees;  // [-180, 180] after the reduction
  if (!(turn >= -180 && turn <= 180)) turn = WholeTurnsOff(degrees);
  const Real shifted = turn / 90 + kShift;  // NearestInteger(turn / 90), -2..2
  rest = turn - 90 * (shifted - kShift);
  quarter = WholeNumberIn(shifted) & 3;
}

// sin and cos of the angle from s and c of its rest, by its quarter turn, without
// a branch (the quarters of random angles defeat the predictor): the factors are 1
// or -1, so each product is exact.
void ByQuarter(int quarter, Real s, Real c, Real& sine, Real& cosine) {
  static constexpr Real kSineSign[4] = {1, 1, -1, -1};   // s, c, -s, -c
  static constexpr Real kCosineSign[4] = {1, -1, -1, 1};  // c, -s, -c, s
  const Real pair[2] = {s, c};
  sine = pair[quarter & 1] * kSineSign[quarter];
  cosine = pair[(quarter & 1) ^ 1] * kCosineSign[quarter];
}

// kSinCosTable for k = -8..8 at k + 8 (sin(-x) = -sin x), so no branch picks the sign.
constexpr std::array<SinCosEntry, 2 * kSinCosTableEntries - 1> MakeSignedTable() {
  std::array<SinCosEntry, 2 * kSinCosTableEntries - 1> t{};
  for (int k = -(kSinCosTableEntries - 1); k < kSinCosTableEntries; ++k) {
    const SinCosEntry& e = kSinCosTable[k < 0 ? -k : k];
    t[static_cast<std::size_t>(k + kSinCosTableEntries - 1)] =
        k < 0 ? SinCosEntry{-e.s_hi, -e.s_lo, e.c_hi, e.c_lo} : e;
  }
  return t;
}
constexpr std::array<SinCosEntry, 2 * kSinCosTableEntries - 1> kSignedTable = MakeSignedTable();

}  // namespace

void SinCosDegrees(Real degrees, Real& sine, Real& cosine) {
  int quarter = 0;
  Real rest = 0;
  ReduceDegrees(degrees, quarter, rest);
  // rest = k 5.625 + h_deg: k the nearest whole number to rest * 8/45 (the rounded
  // 8/45 may miss it by one where rest is within a unit of a half step: h_deg is then
  // a hair beyond 2.8125, which the series still covers); h_deg is exact (k 5.625
  // has 3 bits after the point and |h_deg| <= |rest|).
  constexpr Real kStepsPerDegree = 8.0L / 45;
  const Real shifted = rest * kStepsPerDegree + kShift;
  const Real h = (rest - (shifted - kShift) * 5.625L) * kRadiansPerDegree;
  // sin h = h c1(h^2) and cos h - 1 = -h^2 c2(h^2), the Stumpff series of c3 and c2
  // cut to four and five terms: the first term left out is below 2^-70 of the sum
  // for |h| <= 0.0491 rad (sin to h^9, cos to h^10).
  const Real y = h * h;
  const Real z = -y;
  const Real z2 = z * z;
  const Real* a2 = kStumpffSeries.c2;
  const Real* a3 = kStumpffSeries.c3;
  const Real c2 = ((a2[0] + z * a2[1]) + z2 * (a2[2] + z * a2[3])) + z2 * z2 * a2[4];
  const Real c3 = (a3[0] + z * a3[1]) + z2 * (a3[2] + z * a3[3]);
  const Real sin_h = h - h * (y * c3);
  const Real cos_h_minus_1 = -(y * c2);
  // sin and cos of k 5.625 + h: the table's hi + lo, the small terms added to lo
  // before hi takes them, so the result is rounded about once.
  const SinCosEntry& entry = kSignedTable[static_cast<std::size_t>(WholeNumberIn(shifted) + kSinCosTableEntries - 1)];
  const Real s = entry.s_hi + ((entry.s_lo + entry.s_hi * cos_h_minus_1) + entry.c_hi * sin_h);
  const Real c = entry.c_hi + ((entry.c_lo + entry.c_hi * cos_h_minus_1) - entry.s_hi * sin_h);
  ByQuarter(quarter, s, c, sine, cosine);
}

void SinCosDegreesByLibrary(Real degrees, Real& sine, Real& cosine) {
  int quarter = 0;
  Real rest = 0;
  ReduceDegrees(degrees, quarter, rest);
  Real s = 0, c = 1;
  if (rest != 0) sincosl(rest * kRadiansPerDegree, &s, &c);
  ByQuarter(quarter, s, c, sine, cosine);
}
