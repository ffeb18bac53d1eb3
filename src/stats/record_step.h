// The record step of the clone file: each record's offsets, values and deviation code.
//
// QuadraticForm(n, M, d): d'·M·d, row products first, each sum rounded after every
//   addition in increasing index order. Changes neither M nor d.
// MakeDeviationCode(n, Q, code): b = (Q·100)/n rounded to the nearest integer (ties
//   to even) and raised to 0 when negative; code = high·10000 + middle·100 + low with
//   the groups chosen by the band of b (0-99, 100-199, 200-299, 300-399, 400 and up),
//   each group held at 99. Values of (Q·100)/n beyond the 32-bit range, +inf and NaN
//   give 990000 (as any b of 400 and above); below the range and -inf give 9900.
// RecordStep::Run(z, sums, code): one record, given its n unit deviates z (which
//   deviates a record takes is the deviate source's business, deviate_source.h).
//   z == nullptr is record 0, the nominal orbit, with d = 0. (RunReals: the same
//   for deviates given as whole Reals rather than split doubles.) Otherwise d = L·z with
//   L's lower triangle: d(k) = z(j)·L(k,j) + d(k) for j = 1 to k, from d(k) = 0. Then
//   sums(k) = base(k) + d(k), the record's values, and the code of d graded with M.
//   No status: nothing can fail.
//
// Accuracy: bit for bit the steps above. The code of a record only needs b, and b is
// mostly settled long before the last bit of Q: Run first bounds (Q·100)/n in double
// precision with a proven error bound, and computes Q itself only when that interval
// holds a half-integer or leaves the ranges of the bound; squared_distance() then
// computes Q when asked (see record_step.cpp).
#pragma once

#include <cstdint>
#include <vector>

#include "core/real.h"

Real QuadraticForm(int n, const Matrix& M, const Vector& d);
void MakeDeviationCode(int n, Real Q, std::int32_t& code);

class RecordStep {
 public:
  // L (the Cholesky factor), M (the inverse covariance) and base (n values, the
  // nominal ones to which the offsets are added; nullptr: zeros) are copied here: a
  // later change to them does not reach the step.
  RecordStep(int n, const Matrix& L, const Matrix& M, const Real* base = nullptr);

  // The record whose n deviates z holds, each split into two doubles whose sum is
  // the deviate exactly: z[2k] + z[2k + 1] is deviate k + 1 (see
  // PolarPairsToDeviates); z == nullptr: record 0. Writes sums[0 .. n - 1] (sums[0]
  // holds k = 1) and the code.
  void Run(const double* z, Real* sums, std::int32_t& code);
  // The same for deviates handed as whole Reals (DeviateForm::kReals): z[k] is
  // deviate k + 1, taken as it is (any value, no split); z == nullptr: record 0.
  // The same arithmetic as Run on the same deviates.
  void RunReals(const Real* z, Real* sums, std::int32_t& code);

  // The last record's offsets, offsets()[k - 1] = d(k) (all 0 after record 0), and
  // its squared distance Q.
  const Real* offsets() const { return d_copy_.data(); }
  Real squared_distance() const;

 private:
  void TakeFactor(const Matrix& L);
  void TakeInverse(const Matrix& M);
  void Nominal(Real* sums);
  void Grade(const double* rounded_offsets, std::int32_t& code);
  bool CodeFromBound(const double* rounded_offsets, std::int32_t& code) const;

  int n_;

  // L's lower triangle, packed row by row.
  std::vector<Real> lower_;

  // M as the step was made with it; from it, in double: U, the upper triangle of
  // M + M' in rows of padded_ entries (d'Ud = d'Md), the diagonal of M, and a bound
  // on the norm of |M| scaled by its diagonal. usable_ when every entry lies where
  // the error bound holds.
  std::vector<Real> m_copy_;
  std::size_t m_stride_ = 0;
  std::vector<double> upper_;
  std::vector<double> diagonal_;
  double scaled_norm_ = 0;
  int padded_ = 0;
  bool usable_ = false;

  // The values the offsets are added to.
  std::vector<Real> base_;

  // The last record's offsets and, once computed, its squared distance.
  std::vector<Real> d_copy_;
  std::vector<double> d_wide_;  // the offsets rounded to double, for more parameters than the bound takes
  mutable Real q_ = 0;
  mutable bool q_known_ = true;
};
