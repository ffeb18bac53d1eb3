// NominalElements: the orbit solution read from the input file.
#pragma once

#include "core/real.h"

struct NominalElements {
  Real epoch = 0;
  Real absolute_magnitude = 0;
  Real scaled_diameter = 0;  // the diameter read, divided by 2000000
  Real size_flag = 0;        // 10 when the scaled diameter is below 0, otherwise 0
  Real e = 0, a = 0, q = 0, i = 0, node = 0, w = 0, m0 = 0, tp = 0;
  Real a1 = 0, a2 = 0, a3 = 0;
};
