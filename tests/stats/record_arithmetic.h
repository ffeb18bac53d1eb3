// The record step's arithmetic written out, for the tests of the deterministic
// schemes: a record's offsets d = L z, with the sums d(k) = z(j) L(k,j) + d(k) for
// j = 1..k in increasing order from d(k) = 0, and its squared distance d'Md, row
// products first (T(r) = M(r,j) d(j) + T(r), then S = T(r) d(r) + S). The run's L
// and M as the run makes them: InvertMatrix on one copy of the covariance, CholDec
// on another.
#pragma once

#include <gtest/gtest.h>

#include "core/real.h"
#include "stats/cholesky.h"
#include "stats/invert.h"

inline Vector OffsetsOf(int n, const Matrix& L, const Vector& z) {
  Vector d(n);
  for (int k = 1; k <= n; ++k) {
    for (int j = 1; j <= k; ++j) d(k) = z(j) * L(k, j) + d(k);
  }
  return d;
}

inline Real SquaredDistanceOf(int n, const Matrix& M, const Vector& d) {
  Vector t(n);
  for (int r = 1; r <= n; ++r) {
    for (int j = 1; j <= n; ++j) t(r) = M(r, j) * d(j) + t(r);
  }
  Real s = 0;
  for (int r = 1; r <= n; ++r) s = t(r) * d(r) + s;
  return s;
}

struct RunMatrices {
  Matrix factor;   // L
  Matrix inverse;  // M
};

inline RunMatrices FactorAndInverse(int n, const Matrix& covariance) {
  RunMatrices m;
  m.inverse = covariance;
  std::int32_t status = 1;
  InvertMatrix(n, m.inverse, status);
  EXPECT_EQ(status, 0);
  Matrix a = covariance;
  m.factor = Matrix(n);
  CholDec(n, a, m.factor, status);
  EXPECT_EQ(status, 0);
  return m;
}
