// The whole statistics core wired together as a run wires it: invert a copy of the
// covariance, factorise the covariance, then draw clones. The sample moments of the
// offsets must match the covariance, and Q must be the sum of the squared deviates.
#include <cmath>
#include <memory>
#include <vector>

#include "core/split_real.h"
#include "stats/cholesky.h"
#include "stats/deviate_source.h"
#include "stats/invert.h"
#include "stats/record_step.h"
#include "test_support.h"

namespace {

TEST(CloneStatistics, OffsetsFollowTheCovariance) {
  constexpr int n = 9;
  constexpr long kClones = 200000;
  // Neighbour correlations of a chain: R(i,j) is the product of those between i and
  // j, so the matrix is positive definite, with entries from about 0.0 to 0.99 and
  // both signs. The standard deviations run from 1e-8 to 1e-2 (variances 1e-16 to 1e-4).
  const Real neighbour[n - 1] = {0.99L, -0.95L, 0.5L, 0.99L, -0.3L, 0.9L, 0.99L, 0.7L};
  Real sd[n + 1];
  for (int i = 1; i <= n; ++i) sd[i] = powl(10, -8 + 6.0L * (i - 1) / (n - 1));
  Matrix r(n);
  for (int i = 1; i <= n; ++i) {
    r(i, i) = 1;
    for (int j = i + 1; j <= n; ++j) r(i, j) = r(j, i) = r(i, j - 1) * neighbour[j - 2];
  }
  Matrix c(n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) c(i, j) = r(i, j) * sd[i] * sd[j];

  Matrix m = c;
  std::int32_t status = -9;
  InvertMatrix(n, m, status);
  ASSERT_EQ(status, 0);
  Matrix factor_input = c;
  Matrix l(n);
  CholDec(n, factor_input, l, status);
  ASSERT_EQ(status, 0);

  FixedClock clock({9, 41, 27, 318});
  UniformGenerator uniform(clock);
  RandomDeviates source(uniform, n);
  RecordStep step(n, l, m);
  const std::unique_ptr<PreparedBlock> prepared = source.MakePrepared(1000);
  std::vector<double> room(source.RoomFor(1000));
  Real d[n];
  std::int32_t code = 0;

  // Moments of the offsets in units of their standard deviations.
  Real sum[n + 1] = {};
  Real cross[n + 1][n + 1] = {};
  Real q_sum = 0;
  Real worst_q_error = 0;
  for (long first = 1; first <= kClones; first += 1000) {
    const RecordBlock block{first, first + 1000};
    source.Prepare(block, prepared.get());
    const double* deviates = source.Deviates(block, prepared.get(), room.data());
    for (long record = block.first; record < block.end; ++record) {
      const double* z = deviates + 2 * n * (record - block.first);
      step.Run(z, d, code);  // the values with no base: the offsets
      Real x[n + 1];
      for (int i = 1; i <= n; ++i) {
        x[i] = d[i - 1] / sd[i];
        sum[i] += x[i];
        for (int j = 1; j <= i; ++j) cross[i][j] += x[i] * x[j];
      }
      Real z_squares = 0;
      for (int k = 0; k < n; ++k) {
        const Real zk = JoinReal(z[2 * k], z[2 * k + 1]);
        z_squares += zk * zk;
      }
      const Real q = step.squared_distance();
      worst_q_error = fmaxl(worst_q_error, fabsl(q - z_squares) / z_squares);
      q_sum += q;
    }
  }

  const Real count = kClones;
  const Real root_n = sqrtl(count);
  constexpr Real kBound = 5;  // standard errors
  Real mean[n + 1];
  for (int i = 1; i <= n; ++i) {
    mean[i] = sum[i] / count;
    EXPECT_LT(fabsl(mean[i]), kBound / root_n) << "mean " << i;
  }
  Real var[n + 1];
  for (int i = 1; i <= n; ++i) {
    var[i] = cross[i][i] / count - mean[i] * mean[i];
    // The ratio of sample to true variance has standard error sqrt(2/N).
    EXPECT_LT(fabsl(var[i] - 1), kBound * sqrtl(2 / count)) << "variance " << i;
  }
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j < i; ++j) {
      const Real sample = (cross[i][j] / count - mean[i] * mean[j]) / sqrtl(var[i] * var[j]);
      // A sample correlation has standard error (1 - rho²)/sqrt(N).
      const Real rho = r(i, j);
      EXPECT_LT(fabsl(sample - rho), kBound * (1 - rho * rho) / root_n)
          << "correlation " << i << "," << j << ": " << static_cast<double>(sample) << " vs "
          << static_cast<double>(rho);
    }
  }
  // Q is chi-square with n degrees of freedom: mean n, variance 2n.
  EXPECT_LT(fabsl(q_sum / count - n), kBound * sqrtl(2 * n / count));
  // d'·M·d against zᵀz for M = (L·Lᵀ)⁻¹: rounding only, even though the variances span
  // twelve orders of magnitude.
  EXPECT_LT(worst_q_error, 1e-14L);  // observed about 1.2e-16
  char worst[32];
  std::snprintf(worst, sizeof worst, "%.3Le", worst_q_error);
  RecordProperty("worst_q_relative_error", worst);
}

}  // namespace
