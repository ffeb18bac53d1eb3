#include "stats/collapse.h"

#include <cmath>
#include <cstddef>
#include <vector>

void Collapse(std::int64_t count, int k, const Real* values, const Real* mean_weights, const Real* cov_weights,
              Vector& mean, Matrix& covariance, std::int32_t& status) {
  if (count < 1 || k < 1) {
    status = -1;
    return;
  }
  status = 0;
  const std::size_t width = static_cast<std::size_t>(k);
  const std::size_t points = static_cast<std::size_t>(count);
  const Real* r = values;  // the first point

  // m = sum_i Wm_i (x_i - r) + (sum_i Wm_i - 1) r: the mean less r. The weights'
  // sum is multiplied by r, the size of the values: it is summed with its rounding
  // errors carried along (Neumaier's summation), so that N weights of 1/N cost r
  // about 2^-64 of itself rather than N 2^-64.
  std::vector<Real> m(width, 0);
  Real weight_sum = 0;
  Real weight_sum_error = 0;
  for (std::size_t i = 0; i < points; ++i) {
    const Real* x = values + i * width;
    const Real w = mean_weights[i];
    const Real t = weight_sum + w;
    weight_sum_error += fabsl(weight_sum) >= fabsl(w) ? (weight_sum - t) + w : (w - t) + weight_sum;
    weight_sum = t;
    for (std::size_t j = 0; j < width; ++j) m[j] += w * (x[j] - r[j]);
  }
  const Real excess = (weight_sum - 1) + weight_sum_error;
  for (std::size_t j = 0; j < width; ++j) m[j] += excess * r[j];

  // sum_i Wc_i e_i e_i' with e_i = (x_i - r) - m = x_i - mean; the upper triangle,
  // then its mirror.
  Matrix sums(k);
  std::vector<Real> e(width);
  for (std::size_t i = 0; i < points; ++i) {
    const Real* x = values + i * width;
    const Real w = cov_weights[i];
    for (std::size_t j = 0; j < width; ++j) e[j] = (x[j] - r[j]) - m[j];
    for (int a = 1; a <= k; ++a) {
      const Real wa = w * e[static_cast<std::size_t>(a - 1)];
      for (int b = a; b <= k; ++b) sums(a, b) += wa * e[static_cast<std::size_t>(b - 1)];
    }
  }
  for (int a = 1; a <= k; ++a) {
    for (int b = 1; b < a; ++b) sums(a, b) = sums(b, a);
  }
  mean = Vector(k);
  for (int j = 1; j <= k; ++j) mean(j) = r[static_cast<std::size_t>(j - 1)] + m[static_cast<std::size_t>(j - 1)];
  covariance = sums;
}
