#include "stats/normal.h"

#include <cmath>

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
    Real w1[kPairs], w2[kPairs], rsq[kPairs];
    uniform_.Draws([&](auto&& draw) {
      // Every attempt is written to slot p and kept only when accepted (as in
      // operator(): rsq = 1 is rejected as well as 0), so the only branch is the
      // loop's own, not one per attempt on a test that cannot be predicted.
      int p = 0;
      do {
        const Real a = 2 * draw() - 1;
        const Real b = 2 * draw() - 1;
        const Real r = a * a + b * b;
        w1[p] = a;
        w2[p] = b;
        rsq[p] = r;
        p += static_cast<int>(r > 0) & static_cast<int>(r < 1);
      } while (p < pairs);
    });
    for (int p = 0; p < pairs; ++p) {
      const Real fac = sqrtl((-2 * PolarLog(rsq[p])) / rsq[p]);
      const Real first = (w2[p] * 1) * fac;  // the call that draws the pair
      const Real saved = w1[p] * fac;        // handed out by the next call, times its s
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
  FillWith(
      [high, low](int k, Real x) {
        const double h = static_cast<double>(x);
        high[k] = h;
        low[k] = static_cast<double>(x - static_cast<Real>(h));
      },
      count);
}
