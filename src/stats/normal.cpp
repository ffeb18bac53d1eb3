#include "stats/normal.h"

#include <cmath>

#include "core/split_real.h"

template <typename Put>
void NormalDeviate::FillWith(Put put, int count) {
  constexpr int kPairs = 8;  // pairs drawn ahead of their factors
  int k = 0;
  if (k < count && has_saved_) {
    has_saved_ = false;
    put(k++, saved_ * 1);
  }
  while (k < count) {
    const int remaining = count - k;
    const int pairs = (remaining + 1) / 2 < kPairs ? (remaining + 1) / 2 : kPairs;
    // Each attempt's w1, w2 and rsq are kept split into two doubles (exact: each
    // is 0 or lies between 1e-19 and 2 in magnitude), cheaper to store and load
    // than Reals (bench/README.md has the figures).
    double w1h[kPairs], w1l[kPairs], w2h[kPairs], w2l[kPairs], rh[kPairs], rl[kPairs];
    uniform_.Draws([&](auto&& draw) {
      // Every attempt is written to slot p and kept only when accepted (as in
      // operator(): rsq = 1 is rejected as well as 0), so the only branch is the
      // loop's own, not one per attempt on a test that cannot be predicted.
      int p = 0;
      do {
        const Real a = 2 * draw() - 1;
        const Real b = 2 * draw() - 1;
        const Real r = a * a + b * b;
        SplitReal(a, w1h[p], w1l[p]);
        SplitReal(b, w2h[p], w2l[p]);
        SplitReal(r, rh[p], rl[p]);
        p += static_cast<int>(r > 0) & static_cast<int>(r < 1);
      } while (p < pairs);
    });
    for (int p = 0; p < pairs; ++p) {
      const Real rsq = JoinReal(rh[p], rl[p]);
      const Real fac = sqrtl((-2 * PolarLog(rsq)) / rsq);
      const Real first = (JoinReal(w2h[p], w2l[p]) * 1) * fac;  // the call that draws the pair
      const Real saved = JoinReal(w1h[p], w1l[p]) * fac;        // handed out by the next call, times its s
      put(k++, first);
      if (k < count) {
        put(k++, saved * 1);
      } else {
        saved_ = saved;
        has_saved_ = true;
      }
    }
  }
}

void NormalDeviate::Fill(Real* out, int count) {
  FillWith([out](int k, Real x) { out[k] = x; }, count);
}

void NormalDeviate::FillSplit(double* high, double* low, int count) {
  FillWith([high, low](int k, Real x) { SplitReal(x, high[k], low[k]); }, count);
}

void DrawPolarPairs(UniformGenerator& uniform, double* out, int count) {
  uniform.Draws([&](auto&& draw) {
    // As in FillWith: every attempt is written to slot p, which advances only when
    // the attempt is accepted.
    int p = 0;
    do {
      const Real a = 2 * draw() - 1;
      const Real b = 2 * draw() - 1;
      const Real r = a * a + b * b;
      double* slot = out + static_cast<std::size_t>(p) * kPolarPairDoubles;
      SplitReal(a, slot[0], slot[1]);
      SplitReal(b, slot[2], slot[3]);
      p += static_cast<int>(r > 0) & static_cast<int>(r < 1);
    } while (p < count);
  });
}

void PolarPairsToDeviates(double* pairs, int count) {
  for (int p = 0; p < count; ++p) {
    double* slot = pairs + static_cast<std::size_t>(p) * kPolarPairDoubles;
    const Real w1 = JoinReal(slot[0], slot[1]);
    const Real w2 = JoinReal(slot[2], slot[3]);
    const Real rsq = w1 * w1 + w2 * w2;  // the same operations as at the draw: the same bits
    const Real fac = sqrtl((-2 * PolarLog(rsq)) / rsq);
    const Real first = (w2 * 1) * fac;
    const Real saved = w1 * fac;
    SplitReal(first, slot[0], slot[1]);
    SplitReal(saved * 1, slot[2], slot[3]);
  }
}
