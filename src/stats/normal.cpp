/*
 * Produces normal deviates in two passes joined only by a buffer of integer pairs: the first
 * consumes the generator, the second is pure arithmetic on each pair.
 */
#include "stats/normal.h"

#include <cmath>

#include "core/split_real.h"

void DrawPolarPairs(UniformGenerator& uniform, std::int32_t* out, int count) {
  uniform.DrawsHeld([&](auto&& draw) {
    // Every attempt is written to slot p, which advances only when it is accepted.
    int p = 0;
    do {
      const std::int32_t h1 = draw();
      const std::int32_t h2 = draw();
      std::int32_t* slot = out + static_cast<std::size_t>(p) * kPolarPairWords;
      slot[0] = h1;
      slot[1] = h2;
      // Adds 0 or 1 instead of branching; a rejected pair is overwritten by the next attempt, so
      // out never needs more than count slots.
      p += static_cast<int>(PolarAccepts(h1, h2));
    } while (p < count);
  });
}

void PolarPairsToDeviates(const std::int32_t* pairs, int count, double* deviates) {
  for (int p = 0; p < count; ++p) {
    const std::int32_t* pair = pairs + static_cast<std::size_t>(p) * kPolarPairWords;
    const Real w1 = PolarMember(pair[0]);
    const Real w2 = PolarMember(pair[1]);
    const Real rsq = w1 * w1 + w2 * w2;
    const Real fac = sqrtl((-2 * PolarLog(rsq)) / rsq);
    // The factor 1 stands where NormalDeviate multiplies by s, keeping its order of operations.
    const Real first = (w2 * 1) * fac;
    const Real saved = w1 * fac;
    double* out = deviates + 4 * static_cast<std::size_t>(p);
    SplitReal(first, out[0], out[1]);
    SplitReal(saved * 1, out[2], out[3]);
  }
}
