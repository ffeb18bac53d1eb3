// The record step of the clone file: each record's offsets and deviation code.
//
// QuadraticForm(n, M, d): d'·M·d, row products first, each sum rounded after every
//   addition in increasing index order. Changes neither M nor d.
// MakeDeviationCode(n, Q, code): b = (Q·100)/n rounded to the nearest integer (ties
//   to even) and raised to 0 when negative; code = high·10000 + middle·100 + low with
//   the groups chosen by the band of b (0-99, 100-199, 200-299, 300-399, 400 and up),
//   each group held at 99. Values of (Q·100)/n beyond the 32-bit range, +inf and NaN
//   give 990000 (as any b of 400 and above); below the range and -inf give 9900.
// RecordStep::Run(i, d, code): record 0 is the nominal orbit, with d = 0 and no draws;
//   record i > 0 draws n unit deviates z, sets d = L·z with L's lower triangle, and
//   grades d with M. d must hold at least n entries. No status: nothing can fail.
#pragma once

#include <cstdint>

#include "core/real.h"
#include "stats/normal.h"

Real QuadraticForm(int n, const Matrix& M, const Vector& d);
void MakeDeviationCode(int n, Real Q, std::int32_t& code);

class RecordStep {
 public:
  // L (the Cholesky factor), M (the inverse covariance) and the deviate source are
  // kept by reference and must outlive the step.
  RecordStep(int n, const Matrix& L, const Matrix& M, NormalDeviate& normal);

  void Run(std::int64_t i, Vector& d, std::int32_t& code);

  // The last record's deviates z(1..n) (untouched by record 0) and squared distance.
  const Vector& deviates() const { return z_; }
  Real squared_distance() const { return q_; }

 private:
  int n_;
  const Matrix& L_;
  const Matrix& M_;
  NormalDeviate& normal_;
  Vector z_;
  Real q_ = 0;
};
