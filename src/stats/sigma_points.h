// The sigma points of the scaled unscented transform: 2n + 1 deterministic records
// whose weighted mean and covariance are the nominal values x0 and the covariance C.
//
// With alpha, beta, kappa (1, 2, 0 by default), lambda = alpha^2 (n + kappa) - n and
// s = sqrt(n + lambda): record 0 is x0; records 1..n are x0 + s L[:, i] and records
// n+1..2n are x0 - s L[:, i], i = 1..n, with L the run's Cholesky factor (C = L L');
// the mean weights are Wm0 = lambda / (n + lambda) for record 0 and
// Wmi = 1 / (2 (n + lambda)) for the others, the covariance weights Wc0 = Wm0 + 1 -
// alpha^2 + beta and Wci = Wmi. With the defaults lambda = 0, s = sqrt(n), Wm0 = 0
// and Wc0 = 2, and every record but 0 lies at squared distance n.
//
// The records go through the record step as any other: record k's deviates z (from
// SigmaPointDeviates) become offsets d = L z and are graded by d'Md. For record i
// (1 <= i <= n) z = s e_i, and the record step's sums d(r) = z(j) L(r,j) + d(r)
// (d(r) = 0 first, j = 1..r in increasing order) give d(r) = s L(r,i) rounded once,
// exactly the rounded product, for r >= i, and d(r) = 0 for r < i:
//   - for j != i, z(j) = +0 and z(j) L(r,j) = +-0 (L is finite); adding +-0 leaves a
//     nonzero sum unchanged, and +0 + -0 = +0 when rounding to nearest; so before
//     j = i the sum is +0, and after it, it stays what it was at j = i;
//   - at j = i (reached only when r >= i) the sum is fl(s L(r,i)) + (+0), exact.
//   (A product that is 0 may come out as +0 where fl(s L(r,i)) is -0; x0 + 0 is x0
//   either way.) For record n + i, z = -s e_i and fl(-s L(r,i)) = -fl(s L(r,i)):
//   rounding to nearest is symmetric, so the minus records mirror the plus records
//   offset for offset. The record's values are then x0 + d, one more rounding each.
// This holds as long as the record step multiplies the deviate as one Real (or as
// a split that is rejoined exactly before the product).
//
// MakeSigmaPoints(n, alpha, beta, kappa, points, status, reason)
//   Inputs:  n >= 1; alpha, beta, kappa finite.
//   Outputs: points (the parameters and the values below). lambda is computed as
//            (alpha - 1)(alpha + 1) n + alpha^2 kappa and n + lambda as
//            alpha^2 (n + kappa), both equal to the definitions, so that neither
//            loses digits to the cancellation in alpha^2 (n + kappa) - n (at alpha =
//            1e-3 and n = 9, n + lambda taken as n + that would lose 6 of its 19
//            decimal digits).
//   Status:  0; -1 with a one-line reason when n < 1, a parameter is not finite, or
//            n + lambda is not greater than 0 or not finite (the points would not
//            exist). Nothing else is written then.
//   Accuracy: against mpmath on 10 parameter sets, every value within 1.5 units in
//            the last place of its largest term (0.5 for the defaults, whose lambda,
//            Wm0 and Wc0 are exact).
// SigmaPointDeviates(points, k, z, status): z (made anew, n entries) for record k:
//   0 for k = 0 (the nominal, whose offsets L 0 are exactly 0: a source may as well
//   give the record step no deviates), s e_k for 1 <= k <= n, -s e_(k-n) for
//   n < k <= 2n. Status -1 for any other k (z is then left as it was).
// SigmaPointWeights(points, k, mean_weight, cov_weight, status): (Wm0, Wc0) for
//   k = 0, (Wmi, Wci) for 1 <= k <= 2n; status -1 for any other k.
//
// Pure: no I/O, no state.
#pragma once

#include <cstdint>
#include <string>

#include "core/real.h"

struct SigmaPoints {
  int n = 0;
  Real alpha = 1;
  Real beta = 2;
  Real kappa = 0;
  Real lambda = 0;          // alpha^2 (n + kappa) - n
  Real n_plus_lambda = 0;   // alpha^2 (n + kappa)
  Real scale = 0;           // s = sqrt(n + lambda)
  Real mean_weight0 = 0;    // Wm0 = lambda / (n + lambda)
  Real cov_weight0 = 0;     // Wc0 = Wm0 + 1 - alpha^2 + beta
  Real weight = 0;          // Wmi = Wci = 1 / (2 (n + lambda)), records 1..2n

  // The records after the nominal: 2n.
  std::int64_t records() const { return 2 * static_cast<std::int64_t>(n); }
};

void MakeSigmaPoints(int n, Real alpha, Real beta, Real kappa, SigmaPoints& points, std::int32_t& status,
                     std::string& reason);
void SigmaPointDeviates(const SigmaPoints& points, std::int64_t k, Vector& z, std::int32_t& status);
void SigmaPointWeights(const SigmaPoints& points, std::int64_t k, Real& mean_weight, Real& cov_weight,
                       std::int32_t& status);
