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
    // lies between 1e-19 and 2 in magnitude, see FillSplit in normal.h), cheaper
    // to store and load than Reals (bench/README.md has the figures).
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
    const Real first = (w2 * 1) * fac;
    const Real saved = w1 * fac;
    double* out = deviates + 4 * static_cast<std::size_t>(p);
    SplitReal(first, out[0], out[1]);
    SplitReal(saved * 1, out[2], out[3]);
  }
}
