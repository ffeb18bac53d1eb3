/*
 * Builds a one-dimensional family of parameter offsets from a covariance and hands them out record
 * by record. MakeLineOfVariations validates its input, takes the leading eigenpair of the scaled
 * covariance and solves for the direction in the Cholesky factor's coordinates, storing it beside
 * the grid from MakeLovGrid. LovDeviates then needs only that stored result: it asks LovSigma for
 * the record's sigma and multiplies the stored vector by it.
 */
#include "stats/line_of_variations.h"

#include <cmath>

#include "stats/normal_cdf.h"
#include "stats/symmetric_eigen.h"

void MakeLovGrid(LovSpacing spacing, std::int64_t count, Real s_max, LovGrid& grid, std::int32_t& status,
                 std::string& reason) {
  status = -1;
  if (count < 1) {
    reason = "the line of variations needs a count of at least 1 point";
    return;
  }
  // Written as a negated comparison so that NaN is refused too.
  if (!(s_max > 0) || !std::isfinite(s_max)) {
    reason = "the line of variations needs a largest sigma greater than 0 and finite";
    return;
  }
  status = 0;
  reason.clear();
  grid.spacing = spacing;
  grid.count = count;
  grid.s_max = s_max;
  grid.tail = NormalCdf(-s_max);
  grid.width = NormalWithin(s_max);
}

void LovSigma(const LovGrid& grid, std::int64_t k, Real& sigma, std::int32_t& status) {
  if (k < 0 || k > grid.count || grid.count < 1) {
    status = -1;
    return;
  }
  status = 0;
  const std::int64_t j = 2 * k - 1 - grid.count;  // odd about the centre: -(count - 1) .. count - 1
  // A count of 1 gives j = 0 at k = 1, so the uniform branch never divides by count - 1 = 0.
  if (k == 0 || j == 0) {
    sigma = 0;
    return;
  }
  const Real count = static_cast<Real>(grid.count);
  if (grid.spacing == LovSpacing::kUniform) {
    sigma = grid.s_max * (static_cast<Real>(j) / (count - 1));
    return;
  }
  // The lower half's point, negated for the upper half.
  const std::int64_t low_j = j < 0 ? j : -j;
  const Real q = (grid.width * static_cast<Real>(low_j)) / (2 * count);
  Real x = 0;
  std::int32_t quantile_status = 0;
  if (q >= -0.25L) {
    NormalQuantileCentred(q, x, quantile_status);
  } else {
    // Inverts j = 2k - 1 - count for the mirrored point; the division is exact. With count = 4 and
    // k = 4, j = 3, low_j = -3 and low_k = 1.
    const std::int64_t low_k = (low_j + 1 + grid.count) / 2;
    const Real p = grid.tail + ((static_cast<Real>(low_k) - 0.5L) * grid.width) / count;
    NormalQuantile(p, x, quantile_status);
  }
  sigma = j < 0 ? x : -x;
}

void MakeLineOfVariations(int n, const Matrix& C, const Matrix& L, LovScaling scaling, LovSpacing spacing,
                          std::int64_t count, Real s_max, LineOfVariations& lov, std::int32_t& status,
                          std::string& reason) {
  status = -1;
  if (n < 1) {
    reason = "the line of variations needs at least one varied parameter";
    return;
  }
  // Filled locally, so a later failure leaves the caller's lov untouched.
  LovGrid grid;
  MakeLovGrid(spacing, count, s_max, grid, status, reason);
  if (status != 0) return;
  // MakeLovGrid has set status to 0; back to -1, so that each early return below reports failure.
  status = -1;
  for (int i = 1; i <= n; ++i) {
    if (!(C(i, i) > 0) || !std::isfinite(C(i, i))) {
      reason = "the line of variations needs a covariance whose variances are greater than 0 and finite";
      return;
    }
    if (!(L(i, i) > 0) || !std::isfinite(L(i, i))) {
      reason = "the line of variations needs a Cholesky factor whose diagonal is greater than 0 and finite";
      return;
    }
  }

  // S^-1 C S^-1 (its upper triangle, which is all the eigensolver reads).
  Vector scale(n);
  for (int i = 1; i <= n; ++i) scale(i) = scaling == LovScaling::kSigma ? sqrtl(C(i, i)) : 1;
  Matrix scaled(n);
  for (int i = 1; i <= n; ++i) {
    for (int j = i; j <= n; ++j) scaled(i, j) = (C(i, j) / scale(i)) / scale(j);
  }
  Vector values;
  Matrix vectors;
  std::int32_t eigen_status = 0;
  SymmetricEigen(n, scaled, values, vectors, eigen_status);
  if (eigen_status != 0) {
    reason = "the line of variations needs the eigenvalues of the covariance, which could not be found";
    return;
  }
  // Refuses NaN as well, and keeps the square root below real and nonzero.
  if (!(values(1) > 0)) {
    reason = "the line of variations needs a covariance with a positive eigenvalue";
    return;
  }

  LovDirection direction;
  direction.n = n;
  direction.scaling = scaling;
  direction.lambda1 = values(1);
  direction.v1 = Vector(n);
  direction.direction = Vector(n);
  direction.unit = Vector(n);
  const Real root = sqrtl(values(1));
  for (int i = 1; i <= n; ++i) {
    direction.v1(i) = vectors(i, 1);
    direction.direction(i) = (root * scale(i)) * vectors(i, 1);
  }
  // L u = d, row by row.
  for (int i = 1; i <= n; ++i) {
    // Rows must go in ascending order: row i uses the entries of unit already solved for j < i.
    // The diagonal check above keeps the divisor positive.
    Real s = direction.direction(i);
    for (int j = 1; j < i; ++j) s = s - L(i, j) * direction.unit(j);
    direction.unit(i) = s / L(i, i);
  }
  status = 0;
  reason.clear();
  lov.direction = direction;
  lov.grid = grid;
}

void LovDeviates(const LineOfVariations& lov, std::int64_t k, Vector& z, std::int32_t& status) {
  Real sigma = 0;
  LovSigma(lov.grid, k, sigma, status);
  // A default-constructed lov has n = 0 and is refused here, before z is replaced.
  if (status != 0 || lov.direction.n < 1) {
    status = -1;
    return;
  }
  const int n = lov.direction.n;
  z = Vector(n);
  if (sigma == 0) return;  // record 0 and an odd count's centre: z = +0, not 0 u
  for (int i = 1; i <= n; ++i) z(i) = sigma * lov.direction.unit(i);
}
