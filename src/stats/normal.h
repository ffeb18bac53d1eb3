// NormalDeviate: normal random numbers with mean 0 and standard deviation s, by the
// polar method on pairs of uniform numbers. Each accepted pair gives two unit-variance
// deviates: the call that draws the pair returns the one made from the second uniform
// (times s) and saves the one made from the first for the next call, which hands it
// out times its own s without drawing. No status: the operation cannot fail.
//
// One instance per generator, drawing from it.
#pragma once

#include <cmath>

#include "core/real.h"
#include "stats/uniform.h"

// PolarLog: ln x for an accepted squared radius 0 < x < 1, bit for bit the C
// library's logl on x87. That logl is ln 2 · log2(x) by one FYL2X, except within
// 0.29 (the double nearest) of 1, where it is ln 2 · log2(1 + (x - 1)) by one
// FYL2XP1 on the difference, exact there; ln 2 is the x87's own constant. Done
// here inline: no call, no store of x, and no classification of x, which is
// always finite and positive.
inline Real PolarLog(Real x) {
  Real ln2;
  asm("fldln2" : "=t"(ln2));
  Real result;
  const Real difference = x - 1;
  if (-difference <= static_cast<Real>(0.29)) {
    asm("fyl2xp1" : "=t"(result) : "0"(difference), "u"(ln2) : "st(1)");
  } else {
    asm("fyl2x" : "=t"(result) : "0"(x), "u"(ln2) : "st(1)");
  }
  return result;
}

// The polar method in two parts, for runs that draw many deviates at once (the
// clone pipeline): the serial part, which alone touches the generator, and the
// arithmetic of the accepted pairs, which depends on nothing but the pair.
//
// A pair is the held values (h1, h2) of an accepted attempt's two draws, whose
// uniforms are h / 2147483647.

// PolarMember: w = 2 u - 1 for the draw whose held value is h, u = h / 2147483647,
// with the operations of NormalDeviate.
inline Real PolarMember(std::int32_t held) {
  return 2 * (static_cast<Real>(held) / static_cast<Real>(UniformGenerator::kModulus)) - 1;
}

// PolarAccepts: whether NormalDeviate keeps the attempt (h1, h2), that is whether
// rsq = w1 w1 + w2 w2, computed as there, lies in (0, 1); decided without the
// divisions. The exact rsq is X / m^2 with X = (2 h1 - m)^2 + (2 h2 - m)^2, m =
// 2^31 - 1. The computed one differs from it by less than 2^-58: w has an error of
// at most 2^-64 relative (the division) plus 2^-64 (the subtraction), |w| <= 1,
// and the two products and the sum add at most 2^-63 each. So when X lies more
// than 2^-55 m^2 (< 2^7) from m^2 both are on the same side of 1; nearer, rsq is
// computed as NormalDeviate does. rsq > 0 always holds: 2 h - m is odd, so w is
// at least 1/m in magnitude, far beyond its error.
inline bool PolarAccepts(std::int32_t h1, std::int32_t h2) {
  constexpr std::int64_t m = UniformGenerator::kModulus;
  constexpr std::uint64_t m_squared = static_cast<std::uint64_t>(m) * static_cast<std::uint64_t>(m);
  constexpr std::uint64_t margin = 128;
  const std::int64_t d1 = 2 * static_cast<std::int64_t>(h1) - m;
  const std::int64_t d2 = 2 * static_cast<std::int64_t>(h2) - m;
  // Each square is below 2^62, the sum below 2^63.
  const std::uint64_t x = static_cast<std::uint64_t>(d1 * d1) + static_cast<std::uint64_t>(d2 * d2);
  if (x + margin < m_squared) return true;
  if (x > m_squared + margin) return false;
  const Real w1 = PolarMember(h1);
  const Real w2 = PolarMember(h2);
  const Real rsq = w1 * w1 + w2 * w2;
  return rsq > 0 && rsq < 1;
}

// A pair: two held values.
inline constexpr int kPolarPairWords = 2;

// DrawPolarPairs: the next `count` (at least 1) accepted pairs, with the same
// draws and decisions as NormalDeviate (the first draw of an attempt makes w1).
// Writes count * kPolarPairWords values to out.
void DrawPolarPairs(UniformGenerator& uniform, std::int32_t* out, int count);

// PolarPairsToDeviates: the two deviates of each of `count` pairs in call order,
// each split as by SplitReal into (high, low): first (w2 · 1) · fac, the deviate of
// the call that draws the pair, then (w1 · fac) · 1, the one saved for the next
// call, with rsq = w1 w1 + w2 w2 and fac = sqrt(-2 ln(rsq) / rsq), as NormalDeviate
// computes them. Writes 4 doubles per pair to deviates: deviate g of a stream of
// pairs p0, p1, ... is deviates[2 g] + deviates[2 g + 1] (g counted from 2 p0).
//
// The split is exact: Real(high) + Real(low) is the deviate bit for bit
// (split_real.h: exact from about 1e-288 to 1e308), since every deviate lies
// between 1e-19 and 10 in magnitude: with M = 2^31 - 1 a uniform is h / M for an
// integer h, so w = 2u - 1 = (2h - M) / M (to within 2^-64) has 1/M <= |w| <= 1, as
// 2h - M is odd; then 2/M^2 <= rsq < 1, and 1 - rsq >= 1/M^2, which bounds
// -ln(rsq) from below by 1/M^2 and from above by 43; so |w| fac >= (1/M)
// sqrt(2/M^2), above 2e-19 with the roundings, and |w| fac <= sqrt(rsq) fac =
// sqrt(-2 ln(rsq)) < 9.3. Two 8-byte loads and an addition are cheaper to read back
// than one 10-byte load (bench/README.md has the figures).
//
// Together with DrawPolarPairs this is the fast path of NormalDeviate, the plain
// reference: tests/stats/polar_pairs_test.cpp compares every deviate with the
// single calls, bit for bit, in chunks of any size.
void PolarPairsToDeviates(const std::int32_t* pairs, int count, double* deviates);

// NormalDeviate: the polar method as written, one call at a time. The clone runs
// draw through DrawPolarPairs and PolarPairsToDeviates (deviate_source.h); this is
// their plain reference, which the tests compare them with.
class NormalDeviate {
 public:
  explicit NormalDeviate(UniformGenerator& uniform) : uniform_(uniform) {}

  Real operator()(Real s) {
    if (has_saved_) {
      has_saved_ = false;
      return saved_ * s;
    }
    Real w1 = 0;
    Real w2 = 0;
    Real rsq = 0;
    // rsq = 1 is rejected as well as 0 (a zero uniform makes its member -1).
    while (rsq <= 0 || rsq >= 1) {
      w1 = 2 * uniform_.Draw(0) - 1;  // the first uniform makes w1
      w2 = 2 * uniform_.Draw(0) - 1;
      rsq = w1 * w1 + w2 * w2;
    }
    const Real fac = sqrtl((-2 * PolarLog(rsq)) / rsq);
    saved_ = w1 * fac;
    has_saved_ = true;
    return (w2 * s) * fac;
  }

  bool has_saved_deviate() const { return has_saved_; }
  Real saved_deviate() const { return saved_; }

 private:
  UniformGenerator& uniform_;
  bool has_saved_ = false;
  Real saved_ = 0;
};
