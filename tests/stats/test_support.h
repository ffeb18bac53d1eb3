// Shared helpers of the statistics tests: the bit comparison and matrices written
// out row by row.
#pragma once

#include "support/real_bits.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "core/real.h"

// A Matrix from rows written out in the test.
inline Matrix MakeMatrix(std::initializer_list<std::initializer_list<Real>> rows) {
  Matrix m(static_cast<int>(rows.size()));
  int i = 1;
  for (const auto& row : rows) {
    int j = 1;
    for (Real v : row) m(i, j++) = v;
    ++i;
  }
  return m;
}
