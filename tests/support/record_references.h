// Plain references of the record arithmetic, for the tests of its fast paths.
//
// PlainRecord: one record's steps written out as they read: d(k) = z(j)·L(k,j) +
//   d(k), T(r) = M(r,j)·d(j) + T(r), S = T(r)·d(r) + S, each in increasing index
//   order, then MakeDeviationCode.
// DrawnStep: RecordStep driven as a run with the generator drives it, record after
//   record, with its deviates from the plain polar method: record i > 0 takes n
//   calls of NormalDeviate (1), record 0 none. What RandomDeviates (DrawPolarPairs,
//   PolarPairsToDeviates) and the clone pipeline must give, bit for bit.
#pragma once

#include <cstdint>
#include <vector>

#include "core/real.h"
#include "core/split_real.h"
#include "stats/normal.h"
#include "stats/record_step.h"

// d = L z, Q = d'Md and the code of one clone, as written (z, d: Vectors of n).
inline void PlainRecord(int n, const Matrix& L, const Matrix& M, const Vector& z, Vector& d, Real& q,
                        std::int32_t& code) {
  for (int k = 1; k <= n; ++k) {
    d(k) = 0;
    for (int j = 1; j <= k; ++j) d(k) = z(j) * L(k, j) + d(k);
  }
  q = 0;
  for (int r = 1; r <= n; ++r) {
    Real t = 0;
    for (int j = 1; j <= n; ++j) t = M(r, j) * d(j) + t;
    q = t * d(r) + q;
  }
  MakeDeviationCode(n, q, code);
}

class DrawnStep {
 public:
  // As RecordStep's constructor; `normal` is kept by reference.
  DrawnStep(int n, const Matrix& L, const Matrix& M, NormalDeviate& normal, const Real* base = nullptr)
      : n_(n), normal_(normal), step_(n, L, M, base), z_(n), split_(2 * static_cast<std::size_t>(n > 0 ? n : 0)),
        sums_(static_cast<std::size_t>(n > 0 ? n : 0)) {}

  // Record i: d = its offsets (d(k) for k = 1..n) and its code.
  void Run(std::int64_t i, Vector& d, std::int32_t& code) {
    RunSums(i, sums_.data(), code);
    for (int k = 1; k <= n_; ++k) d(k) = step_.offsets()[k - 1];
  }
  // Record i: its values base(k) + d(k) into sums[0 .. n - 1], and its code.
  void RunSums(std::int64_t i, Real* sums, std::int32_t& code) {
    const bool clone = i > 0 && n_ > 0;
    if (clone) {
      for (int k = 1; k <= n_; ++k) {
        z_(k) = normal_(1);
        SplitReal(z_(k), split_[2 * static_cast<std::size_t>(k - 1)], split_[2 * static_cast<std::size_t>(k - 1) + 1]);
      }
    }
    step_.Run(clone ? split_.data() : nullptr, sums, code);
  }

  // The last clone's deviates z(1..n) (untouched by record 0), and the last record's Q.
  const Vector& deviates() const { return z_; }
  Real squared_distance() const { return step_.squared_distance(); }

 private:
  int n_;
  NormalDeviate& normal_;
  RecordStep step_;
  Vector z_;
  std::vector<double> split_;
  std::vector<Real> sums_;
};
