#include "stats/collapse.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace {

// A sum carried as hi + lo, each addition's rounding error kept in lo (Knuth's
// TwoSum, no branch): the sum of N terms within about 2^-64 of itself plus N
// 2^-128 of the terms' sizes.
struct CompensatedSum {
  Real hi = 0;
  Real lo = 0;
  void Add(Real y) {
    const Real t = hi + y;
    const Real back = t - hi;
    lo += (hi - (t - back)) + (y - back);
    hi = t;
  }
  Real Value() const { return hi + lo; }
};

// The points between two stop checks: about 2^18 products of the covariance's sums.
std::size_t PointsPerCheck(std::size_t width) {
  const std::size_t per_point = width * (width + 3);
  return per_point >= (std::size_t{1} << 18) ? 1 : (std::size_t{1} << 18) / per_point;
}

}  // namespace

void Collapse(std::int64_t count, int k, const Real* values, const Real* mean_weights, const Real* cov_weights,
              Vector& mean, Matrix& covariance, std::int32_t& status, const StopCheck& stop) {
  if (count < 1 || k < 1) {
    status = -1;
    return;
  }
  const std::size_t width = static_cast<std::size_t>(k);
  const std::size_t points = static_cast<std::size_t>(count);
  const std::size_t per_check = PointsPerCheck(width);
  const Real* r = values;  // the first point
  std::size_t until_check = per_check;
  const auto stopped = [&] {
    if (!stop || --until_check != 0) return false;
    until_check = per_check;
    return stop();
  };

  // With c_i = x_i - r: m = sum_i Wm_i c_i + (sum_i Wm_i - 1) r, the mean less r;
  // g = sum_i Wc_i c_i; wc = sum_i Wc_i. Each a compensated sum (the weights' sum is
  // multiplied by r, the size of the values: N weights of 1/N cost r about 2^-64 of
  // itself rather than N 2^-64).
  std::vector<CompensatedSum> m(width), g(width);
  CompensatedSum mean_weight_sum, cov_weight_sum;
  for (std::size_t i = 0; i < points; ++i) {
    const Real* x = values + i * width;
    const Real wm = mean_weights[i];
    const Real wc = cov_weights[i];
    mean_weight_sum.Add(wm);
    cov_weight_sum.Add(wc);
    for (std::size_t j = 0; j < width; ++j) {
      const Real c = x[j] - r[j];
      m[j].Add(wm * c);
      g[j].Add(wc * c);
    }
    if (stopped()) {
      status = 1;
      return;
    }
  }
  const Real excess = (mean_weight_sum.hi - 1) + mean_weight_sum.lo;
  const Real wc_sum = cov_weight_sum.Value();
  std::vector<Real> mr(width), gr(width), u(width);
  for (std::size_t j = 0; j < width; ++j) {
    mr[j] = m[j].Value() + excess * r[j];
    gr[j] = g[j].Value();
    u[j] = wc_sum * mr[j] - gr[j];
  }

  // S = sum_i Wc_i c_i c_i', about r: the upper triangle.
  Matrix sums(k);
  std::vector<Real> c(width);
  for (std::size_t i = 0; i < points; ++i) {
    const Real* x = values + i * width;
    const Real w = cov_weights[i];
    for (std::size_t j = 0; j < width; ++j) c[j] = x[j] - r[j];
    for (int a = 1; a <= k; ++a) {
      const Real wa = w * c[static_cast<std::size_t>(a - 1)];
      for (int b = a; b <= k; ++b) sums(a, b) += wa * c[static_cast<std::size_t>(b - 1)];
    }
    if (stopped()) {
      status = 1;
      return;
    }
  }
  // sum_i Wc_i (c_i - m)(c_i - m)' = S - m g' - g m' + wc m m' = S + m u' - g m',
  // u = wc m - g; then the mirror of the upper triangle.
  for (int a = 1; a <= k; ++a) {
    const std::size_t ia = static_cast<std::size_t>(a - 1);
    for (int b = a; b <= k; ++b) {
      const std::size_t ib = static_cast<std::size_t>(b - 1);
      sums(a, b) = sums(a, b) + (mr[ia] * u[ib] - gr[ia] * mr[ib]);
    }
  }
  for (int a = 1; a <= k; ++a) {
    for (int b = 1; b < a; ++b) sums(a, b) = sums(b, a);
  }
  mean = Vector(k);
  for (int j = 1; j <= k; ++j) mean(j) = r[static_cast<std::size_t>(j - 1)] + mr[static_cast<std::size_t>(j - 1)];
  covariance = sums;
  status = 0;
}
