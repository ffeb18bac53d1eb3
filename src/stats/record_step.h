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
//
// Status: bit for bit the steps above. The code of a record only needs b, and b is
// mostly settled long before the last bit of Q: Run first bounds (Q·100)/n in double
// precision with a proven error bound, and computes Q itself only when that interval
// holds a half-integer or leaves the ranges of the bound; squared_distance() then
// computes Q when asked (see record_step.cpp).
#pragma once

#include <cstdint>
#include <vector>

#include "core/real.h"
#include "stats/normal.h"

Real QuadraticForm(int n, const Matrix& M, const Vector& d);
void MakeDeviationCode(int n, Real Q, std::int32_t& code);

class RecordStep {
 public:
  // L (the Cholesky factor) and M (the inverse covariance) are copied here: a later
  // change to them does not reach the step. The deviate source is kept by reference
  // and must outlive the step.
  RecordStep(int n, const Matrix& L, const Matrix& M, NormalDeviate& normal);
  // A step with no deviate source, for RunSumsFrom alone (the clone pipeline, whose
  // serial stage draws the deviates).
  RecordStep(int n, const Matrix& L, const Matrix& M);

  void Run(std::int64_t i, Vector& d, std::int32_t& code);

  // The clone file's form of Run: sums(k) = base(k) + d(k) for k = 1..n (sums[0]
  // holds k = 1), the record's values, with the same draws, offsets and code as
  // Run. base (n values) is copied by SetBase, which must come first.
  void SetBase(const Real* base);
  void RunSums(std::int64_t i, Real* sums, std::int32_t& code);
  // RunSums on deviates given, not drawn: z holds the record's n deviates split
  // into (high, low), z[2k] + z[2k + 1] being deviate k + 1 (see
  // PolarPairsToDeviates); z == nullptr is record 0, the nominal orbit. The same
  // sums, code and squared_distance() as RunSums on the same deviates; deviates()
  // is left as it was.
  void RunSumsFrom(const double* z, Real* sums, std::int32_t& code);

  // The last record's deviates z(1..n) (untouched by record 0) and squared distance.
  const Vector& deviates() const;
  Real squared_distance() const;

 private:
  void TakeFactor(const Matrix& L);
  void TakeInverse(const Matrix& M);
  template <typename Out>
  bool Offsets(std::int64_t i, Out out);
  template <typename Deviates, typename Out>
  void OffsetsOf(Deviates z, Out out);
  void Nominal(Real* sums);
  void Grade(const double* rounded_offsets, std::int32_t& code);
  bool CodeFromBound(const double* rounded_offsets, std::int32_t& code) const;

  int n_;
  NormalDeviate* normal_;  // null for a step that only runs RunSumsFrom
  mutable Vector z_;  // the deviates as Reals, made when asked for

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

  // The base of RunSums.
  std::vector<Real> base_;

  // The last record's offsets and, once computed, its squared distance.
  std::vector<Real> d_copy_;
  std::vector<double> d_wide_;  // the offsets rounded to double, for more parameters than the bound takes
  // The last record's deviates, split (see NormalDeviate::FillSplit).
  std::vector<double> z_high_;
  std::vector<double> z_low_;
  mutable Real q_ = 0;
  mutable bool q_known_ = true;
};
