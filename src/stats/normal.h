// NormalDeviate: normal random numbers with mean 0 and standard deviation s, by the
// polar method on pairs of uniform numbers. Each accepted pair gives two unit-variance
// deviates: the call that draws the pair returns the one made from the second uniform
// (times s) and saves the one made from the first for the next call, which hands it
// out times its own s without drawing. No status: the operation cannot fail.
//
// One instance per run, owned by the run, drawing from the run's generator.
#pragma once

#include "core/real.h"
#include "stats/uniform.h"

class NormalDeviate {
 public:
  explicit NormalDeviate(UniformGenerator& uniform) : uniform_(uniform) {}

  Real operator()(Real s);

  bool has_saved_deviate() const { return has_saved_; }
  Real saved_deviate() const { return saved_; }

 private:
  UniformGenerator& uniform_;
  bool has_saved_ = false;
  Real saved_ = 0;
};
