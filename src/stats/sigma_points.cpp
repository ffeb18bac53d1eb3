/*
 * Computes 2n + 1 weighted records from a parameter count, alpha, beta and kappa. MakeSigmaPoints
 * must succeed first, as it stores the scale and weights that the other two functions only read.
 * Both of those take the same record number k, which keeps a record's deviates matched with its
 * weights.
 */
#include "stats/sigma_points.h"

#include <cmath>

void MakeSigmaPoints(int n, Real alpha, Real beta, Real kappa, SigmaPoints& points, std::int32_t& status,
                     std::string& reason) {
  status = -1;
  if (n < 1) {
    reason = "sigma points need at least one varied parameter";
    return;
  }
  if (!std::isfinite(alpha) || !std::isfinite(beta) || !std::isfinite(kappa)) {
    reason = "sigma points need finite alpha, beta and kappa";
    return;
  }
  const Real nn = static_cast<Real>(n);
  const Real alpha2 = alpha * alpha;
  // n + lambda = alpha^2 (n + kappa): a product, with no cancellation of n.
  const Real n_plus_lambda = alpha2 * (nn + kappa);
  // The negated test also refuses NaN, which arises when alpha2 overflows to infinity and nn +
  // kappa is 0. A tiny alpha whose square underflows to 0 ends here too.
  if (!(n_plus_lambda > 0)) {
    reason = "sigma points need n + lambda = alpha^2 (n + kappa) greater than 0; with this alpha and kappa "
             "the points would not exist";
    return;
  }
  if (!std::isfinite(n_plus_lambda)) {
    reason = "sigma points need n + lambda = alpha^2 (n + kappa) within the range of numbers";
    return;
  }
  status = 0;
  reason.clear();
  points.n = n;
  points.alpha = alpha;
  points.beta = beta;
  points.kappa = kappa;
  // lambda = alpha^2 (n + kappa) - n = (alpha^2 - 1) n + alpha^2 kappa, with
  // alpha^2 - 1 = (alpha - 1)(alpha + 1) to a few roundings of itself.
  points.lambda = ((alpha - 1) * (alpha + 1)) * nn + alpha2 * kappa;
  points.n_plus_lambda = n_plus_lambda;
  points.scale = sqrtl(n_plus_lambda);
  points.mean_weight0 = points.lambda / n_plus_lambda;
  // 1 - alpha^2 = -(alpha - 1)(alpha + 1), as above.
  points.cov_weight0 = (points.mean_weight0 - (alpha - 1) * (alpha + 1)) + beta;
  // For n = 2, alpha = 1, kappa = 1: n_plus_lambda = 3 and lambda = 1, so the mean weights sum to
  // 1/3 + 4 · 1/6 = 1.
  points.weight = 1 / (2 * n_plus_lambda);
}

void SigmaPointDeviates(const SigmaPoints& points, std::int64_t k, Vector& z, std::int32_t& status) {
  // Widened to 64 bits so that 2 * n cannot overflow int.
  const std::int64_t n = points.n;
  if (k < 0 || k > 2 * n || n < 1) {
    status = -1;
    return;
  }
  status = 0;
  z = Vector(points.n);  // every entry +0
  if (k == 0) return;
  if (k <= n) {
    z(static_cast<int>(k)) = points.scale;
  } else {
    // With n = 3, k = 5 sets entry 2 to -scale, mirroring record 2.
    z(static_cast<int>(k - n)) = -points.scale;
  }
}

void SigmaPointWeights(const SigmaPoints& points, std::int64_t k, Real& mean_weight, Real& cov_weight,
                       std::int32_t& status) {
  if (k < 0 || k > 2 * static_cast<std::int64_t>(points.n) || points.n < 1) {
    status = -1;
    return;
  }
  status = 0;
  mean_weight = k == 0 ? points.mean_weight0 : points.weight;
  cov_weight = k == 0 ? points.cov_weight0 : points.weight;
}
