// A Real as two doubles: high, the double nearest it, and low, the rest. Their sum
// in Real arithmetic is the Real again, exactly, for every value whose magnitude
// lies within the doubles' normal range with 64 bits to spare (about 1e-288 to
// 1e308): the rest then has at most 11 significant bits, well inside a double.
// Two 8-byte loads and one addition bring such a value back to the x87 at a
// fraction of the cost of one 10-byte load, and two 8-byte stores cost less than a
// 10-byte one.
#pragma once

#include "core/real.h"

inline void SplitReal(Real x, double& high, double& low) {
  const double h = static_cast<double>(x);
  high = h;
  low = static_cast<double>(x - static_cast<Real>(h));
}

inline Real JoinReal(double high, double low) { return static_cast<Real>(high) + static_cast<Real>(low); }

