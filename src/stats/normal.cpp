#include "stats/normal.h"

#include <cmath>

void NormalDeviate::Fill(Real* out, int count) {
  constexpr int kPairs = 8;  // pairs drawn ahead of their factors
  int k = 0;
  if (k < count && has_saved_) {
    has_saved_ = false;
    out[k++] = saved_ * 1;
  }
  while (k < count) {
    const int remaining = count - k;
    const int pairs = (remaining + 1) / 2 < kPairs ? (remaining + 1) / 2 : kPairs;
    Real w1[kPairs], w2[kPairs], rsq[kPairs];
    uniform_.Draws([&](auto&& draw) {
      for (int p = 0; p < pairs; ++p) {
        Real a = 0, b = 0, r = 0;
        while (r <= 0 || r >= 1) {  // as in operator(): rsq = 1 is rejected as well as 0
          a = 2 * draw() - 1;
          b = 2 * draw() - 1;
          r = a * a + b * b;
        }
        w1[p] = a;
        w2[p] = b;
        rsq[p] = r;
      }
    });
    for (int p = 0; p < pairs; ++p) {
      const Real fac = sqrtl((-2 * logl(rsq[p])) / rsq[p]);
      const Real first = (w2[p] * 1) * fac;  // the call that draws the pair
      const Real saved = w1[p] * fac;        // handed out by the next call, times its s
      out[k++] = first;
      if (k < count) {
        out[k++] = saved * 1;
      } else {
        saved_ = saved;
        has_saved_ = true;
      }
    }
  }
}
