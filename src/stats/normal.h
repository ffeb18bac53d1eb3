// NormalDeviate: normal random numbers with mean 0 and standard deviation s, by the
// polar method on pairs of uniform numbers. Each accepted pair gives two unit-variance
// deviates: the call that draws the pair returns the one made from the second uniform
// (times s) and saves the one made from the first for the next call, which hands it
// out times its own s without drawing. No status: the operation cannot fail.
//
// One instance per run, owned by the run, drawing from the run's generator.
#pragma once

#include <cmath>

#include "core/real.h"
#include "stats/uniform.h"

class NormalDeviate {
 public:
  explicit NormalDeviate(UniformGenerator& uniform) : uniform_(uniform) {}

  // count calls of operator()(1), the deviates in call order into out: the same
  // draws, operations and state afterwards. The pairs are drawn a few at a time
  // first and their factors computed after, so that the logarithm and square root
  // of one pair overlap with those of the next instead of waiting for them.
  void Fill(Real* out, int count);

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
    const Real fac = sqrtl((-2 * logl(rsq)) / rsq);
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
