#include "stats/normal.h"

#include <cmath>

Real NormalDeviate::operator()(Real s) {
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
  const Real fac = sqrtl((-2 * logl(rsq)) / rsq);
  saved_ = w1 * fac;
  has_saved_ = true;
  return (w2 * s) * fac;
}
