#include "stats/line_of_variations.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stats/record_arithmetic.h"
#include "stats/sampling_reference.h"
#include "stats/solution_files.h"
#include "stats/test_support.h"

namespace {

constexpr Real kUnit = 0x1p-64L;

// The largest condition number of the samples' unit-diagonal covariances (apophis_7,
// 1.04e8): the inverse covariance, and with it every squared distance, is accurate
// to about this many 2^-64 relative.
constexpr Real kScaledCondition = 1.1e8L;

LineOfVariations Make(const Solution& s, const Matrix& factor, LovScaling scaling, LovSpacing spacing,
                      std::int64_t count, Real s_max = 3) {
  LineOfVariations lov;
  std::int32_t status = 1;
  std::string reason;
  MakeLineOfVariations(s.n, s.covariance, factor, scaling, spacing, count, s_max, lov, status, reason);
  EXPECT_EQ(status, 0) << s.name << ": " << reason;
  return lov;
}

LovGrid Grid(LovSpacing spacing, std::int64_t count, Real s_max) {
  LovGrid g;
  std::int32_t status = 1;
  std::string reason;
  MakeLovGrid(spacing, count, s_max, g, status, reason);
  EXPECT_EQ(status, 0) << reason;
  return g;
}

Real Sigma(const LovGrid& g, std::int64_t k) {
  Real sigma = 42;
  std::int32_t status = 1;
  LovSigma(g, k, sigma, status);
  EXPECT_EQ(status, 0) << k;
  return sigma;
}

// lambda1, v1 and d against mpmath's for the exact covariances, both scalings, all
// four samples. Bounds: the top eigenpair of a matrix whose entries are rounded
// once or twice is perturbed by about n 2^-64 of the matrix: lambda1 to a relative
// 2n 2^-64 (measured 7.5), each component of v1 to 2n 2^-64 (measured 5.4), each
// component of d to 2n 2^-64 of its scale sqrt(lambda1) S_i (measured 5.2). Faults
// guarded: the smallest eigenpair taken, S applied on the wrong side (d = S^-1 v1),
// sqrt(lambda1) left out or squared, v1 with its largest component negative (d
// pointing the other way: the records in reverse order).
TEST(LineOfVariations, DirectionMatchesMpmath) {
  for (const ReferenceLine& line : ReferenceLines("lov")) {
    FieldReader in(line);
    const std::string file = in.Word();
    const std::string scaling = in.Word();
    in.Separator();
    const Solution s = SampleSolution(file);
    const ReferenceValue lambda1 = in.Pair();
    in.Separator();
    const std::vector<ReferenceValue> v1 = in.Pairs(s.n);
    in.Separator();
    const std::vector<ReferenceValue> d = in.Pairs(s.n);
    ASSERT_TRUE(in.AtEnd());
    const RunMatrices run = FactorAndInverse(s.n, s.covariance);
    const LovScaling mode = scaling == "sigma" ? LovScaling::kSigma : LovScaling::kNone;
    const LovDirection got = Make(s, run.factor, mode, LovSpacing::kUniform, 5).direction;
    const std::string what = file + " " + scaling;
    EXPECT_LE(RelativeError(got.lambda1, lambda1), 2 * s.n * kUnit) << what;
    for (int i = 1; i <= s.n; ++i) {
      const ReferenceValue& vi = v1[static_cast<std::size_t>(i - 1)];
      const ReferenceValue& di = d[static_cast<std::size_t>(i - 1)];
      EXPECT_LE(fabsl((got.v1(i) - vi.high) - vi.low), 2 * s.n * kUnit) << what << " v1(" << i << ")";
      const Real scale = sqrtl(lambda1.high) * (mode == LovScaling::kSigma ? sqrtl(s.covariance(i, i)) : 1);
      EXPECT_LE(fabsl((got.direction(i) - di.high) - di.low), 2 * s.n * kUnit * scale) << what << " d(" << i << ")";
    }
  }
}

// On every real covariance (conditions 1e10 to 1e24) and on the graded matrix of
// condition 1e24 from the reference file, both scalings: L u = d to the rounding of
// the forward substitution, u a unit vector to 2n(n + 1) 2^-64 (measured 8: u'u =
// d'(L L')^-1 d, and L L' = C to (n + 1) 2^-64 of |L||L'|), and d' M d = 1 with the
// run's inverse to n kappa 2^-64 (measured 2e7 2^-64 for apophis_7, unscaled).
// Faults guarded: back substitution with L' instead of forward with L (u = L^-T d,
// not a unit vector), a row of L read from its upper triangle.
TEST(LineOfVariations, UnitVectorAndUnitDistance) {
  std::vector<Solution> solutions = AllSolutions();
  for (const ReferenceLine& line : ReferenceLines("eigen")) {
    FieldReader in(line);
    if (in.Word() != "graded") continue;
    Solution g;
    g.name = "graded";
    g.n = in.Integer();
    in.Pair();
    g.covariance = Matrix(g.n);
    for (int i = 1; i <= g.n; ++i) {
      for (int k = 1; k <= g.n; ++k) g.covariance(i, k) = in.Exact();
    }
    solutions.push_back(g);
  }
  for (const Solution& s : solutions) {
    const RunMatrices run = FactorAndInverse(s.n, s.covariance);
    for (const LovScaling scaling : {LovScaling::kSigma, LovScaling::kNone}) {
      const LovDirection dir = Make(s, run.factor, scaling, LovSpacing::kUniform, 3).direction;
      const std::string what = s.name + (scaling == LovScaling::kSigma ? " sigma" : " none");
      Real uu = 0;
      for (int i = 1; i <= s.n; ++i) {
        Real lu = 0;
        Real size = 0;
        for (int j = 1; j <= i; ++j) {
          lu += run.factor(i, j) * dir.unit(j);
          size += fabsl(run.factor(i, j) * dir.unit(j));
        }
        EXPECT_LE(fabsl(lu - dir.direction(i)), 2 * s.n * kUnit * size) << what << " (L u)(" << i << ")";
        uu += dir.unit(i) * dir.unit(i);
      }
      EXPECT_LE(fabsl(uu - 1), 2 * s.n * (s.n + 1) * kUnit) << what << " u'u";
      const Real q = SquaredDistanceOf(s.n, run.inverse, dir.direction);
      EXPECT_LE(fabsl(q - 1), s.n * kScaledCondition * kUnit) << what << " d'Md";
    }
  }
}

// Every record through the record step's arithmetic: offsets L z = sigma_k d to
// rounding (2n 2^-64 |sigma_k| sum_j |L(i,j) u(j)|), at squared distance sigma_k^2 to
// n kappa 2^-64 sigma_k^2, on every real covariance, both scalings, both spacings,
// with an even and an odd count; record 0 and an odd count's centre have offsets
// exactly 0. Faults guarded: z = sigma_k d instead of sigma_k L^-1 d (the records off
// the line, at distances far from sigma_k^2), the grid's k off by one (record count
// at sigma 0, or record 1 at -S_max missing).
TEST(LineOfVariations, EveryRecordLiesAtSquaredDistanceSigma2) {
  for (const Solution& s : AllSolutions()) {
    const RunMatrices run = FactorAndInverse(s.n, s.covariance);
    for (const LovScaling scaling : {LovScaling::kSigma, LovScaling::kNone}) {
      for (const LovSpacing spacing : {LovSpacing::kUniform, LovSpacing::kProbability}) {
        for (const std::int64_t count : {6, 11}) {
          const LineOfVariations lov = Make(s, run.factor, scaling, spacing, count);
          for (std::int64_t k = 0; k <= count; ++k) {
            Vector z;
            std::int32_t status = 1;
            LovDeviates(lov, k, z, status);
            ASSERT_EQ(status, 0);
            const Real sigma = Sigma(lov.grid, k);
            const Vector d = OffsetsOf(s.n, run.factor, z);
            const std::string what = s.name + " record " + std::to_string(k);
            for (int i = 1; i <= s.n; ++i) {
              Real size = 0;
              for (int j = 1; j <= i; ++j) size += fabsl(run.factor(i, j) * lov.direction.unit(j));
              EXPECT_LE(fabsl(d(i) - sigma * lov.direction.direction(i)), 2 * s.n * kUnit * fabsl(sigma) * size)
                  << what << " offset " << i;
              if (sigma == 0) {
                EXPECT_TRUE(SameBits(d(i), 0)) << what << " offset " << i;
              }
            }
            const Real q = SquaredDistanceOf(s.n, run.inverse, d);
            EXPECT_LE(fabsl(q - sigma * sigma), s.n * kScaledCondition * kUnit * sigma * sigma) << what;
          }
        }
      }
    }
  }
}

// The grids against mpmath's values of the formulas, both spacings, counts 1 to 101,
// S_max from 0.1 to 40. Uniform within 1.5 ulps (one rounded ratio, one product;
// measured 1.15); probability within 3 (w, two roundings of q_k, the quantile;
// measured 1.87). Faults guarded: the uniform formula's order of operations leaving
// the ends off +-S_max, (k - 1/2) taken as k, 1/2 + q_k formed before the quantile
// (hundreds of ulps next to the centre), w as 1 - 2 Phi(-S_max) (6 ulps at 0.1).
TEST(LovGrid, MatchesMpmath) {
  double worst[2] = {0, 0};
  for (const ReferenceLine& line : ReferenceLines("grid")) {
    FieldReader in(line);
    const std::string spacing = in.Word();
    const int count = in.Integer();
    const Real s_max = in.Exact();
    in.Separator();
    const std::vector<ReferenceValue> sigmas = in.Pairs(count);
    ASSERT_TRUE(in.AtEnd());
    const bool uniform = spacing == "uniform";
    const LovGrid g = Grid(uniform ? LovSpacing::kUniform : LovSpacing::kProbability, count, s_max);
    for (int k = 1; k <= count; ++k) {
      const double e = UlpError(Sigma(g, k), sigmas[static_cast<std::size_t>(k - 1)]);
      worst[uniform ? 0 : 1] = fmax(worst[uniform ? 0 : 1], e);
      EXPECT_LE(e, uniform ? 1.5 : 3.0) << spacing << " count " << count << " S_max "
                                         << static_cast<double>(s_max) << " k " << k;
    }
  }
  RecordProperty("worst_ulps_uniform", std::to_string(worst[0]));
  RecordProperty("worst_ulps_probability", std::to_string(worst[1]));
}

// The shape of every grid: ascending, odd about its centre bit for bit, 0 exactly at
// an odd count's centre and at record 0, +-S_max exactly at the uniform ends (count
// >= 2), inside (-S_max, S_max) for the probability spacing, records outside 0..count
// refused. Faults guarded: a grid that is not symmetric (the upper half from its
// own rounding of 1 - p), the ends a rounding off S_max, count + 1 accepted.
TEST(LovGrid, AscendingSymmetricAndBounded) {
  for (const LovSpacing spacing : {LovSpacing::kUniform, LovSpacing::kProbability}) {
    for (const std::int64_t count : {1, 2, 3, 8, 9, 1000, 1001}) {
      for (const Real s_max : {3.0L, 0.7L, 12.5L}) {
        const LovGrid g = Grid(spacing, count, s_max);
        const std::string what = std::string(spacing == LovSpacing::kUniform ? "uniform" : "probability") +
                                 " count " + std::to_string(count) + " S_max " + std::to_string(static_cast<double>(s_max));
        EXPECT_TRUE(SameBits(Sigma(g, 0), 0)) << what;
        for (std::int64_t k = 1; k <= count; ++k) {
          const Real sigma = Sigma(g, k);
          EXPECT_TRUE(SameBits(sigma, 0 - Sigma(g, count + 1 - k))) << what << " k " << k;  // 0 - 0 is +0
          if (k > 1) {
            EXPECT_GT(sigma, Sigma(g, k - 1)) << what << " k " << k;
          }
          if (spacing == LovSpacing::kProbability) {
            EXPECT_LT(fabsl(sigma), s_max) << what << " k " << k;
          }
        }
        if (count % 2 == 1) {
          EXPECT_TRUE(SameBits(Sigma(g, (count + 1) / 2), 0)) << what;
        }
        if (spacing == LovSpacing::kUniform && count >= 2) {
          EXPECT_TRUE(SameBits(Sigma(g, 1), -s_max)) << what;
          EXPECT_TRUE(SameBits(Sigma(g, count), s_max)) << what;
        }
        for (const std::int64_t k : {std::int64_t{-1}, count + 1}) {
          Real sigma = 42;
          std::int32_t status = 0;
          LovSigma(g, k, sigma, status);
          EXPECT_EQ(status, -1) << what << " k " << k;
          EXPECT_EQ(sigma, 42) << what;
        }
      }
    }
  }
}

// Refusals, each with a one-line reason, and nothing written. Faults guarded: a
// count of 0 or S_max of 0 giving a grid of NaNs (0/0) or of zeros, NaN S_max
// passing "not greater than 0" tests by accident of the comparison, a factor with
// a zero on its diagonal divided by (infinite deviates).
TEST(LineOfVariations, RefusesWhatHasNoLine) {
  constexpr Real nan = std::numeric_limits<Real>::quiet_NaN();
  constexpr Real inf = std::numeric_limits<Real>::infinity();
  const Solution s = SampleSolution("eros_6.txt");
  const RunMatrices run = FactorAndInverse(s.n, s.covariance);
  Matrix no_variance = s.covariance;
  no_variance(3, 3) = 0;
  Matrix nan_entry = s.covariance;
  nan_entry(2, 5) = nan;
  Matrix singular_factor = run.factor;
  singular_factor(4, 4) = 0;
  struct Case {
    const char* what;
    int n;
    const Matrix* c;
    const Matrix* l;
    std::int64_t count;
    Real s_max;
    const char* reason_has;
  };
  const Case cases[] = {
      {"count 0", s.n, &s.covariance, &run.factor, 0, 3, "count"},
      {"count -1", s.n, &s.covariance, &run.factor, -1, 3, "count"},
      {"S_max 0", s.n, &s.covariance, &run.factor, 5, 0, "sigma"},
      {"S_max negative", s.n, &s.covariance, &run.factor, 5, -3, "sigma"},
      {"S_max NaN", s.n, &s.covariance, &run.factor, 5, nan, "sigma"},
      {"S_max infinite", s.n, &s.covariance, &run.factor, 5, inf, "sigma"},
      {"a variance of 0", s.n, &no_variance, &run.factor, 5, 3, "variances"},
      {"a NaN covariance", s.n, &nan_entry, &run.factor, 5, 3, "eigenvalues"},
      {"a factor with a 0 on its diagonal", s.n, &s.covariance, &singular_factor, 5, 3, "Cholesky"},
      {"no parameters", 0, &s.covariance, &run.factor, 5, 3, "at least one"},
  };
  for (const Case& c : cases) {
    for (const LovScaling scaling : {LovScaling::kSigma, LovScaling::kNone}) {
      LineOfVariations lov;
      lov.grid.count = 42;
      std::int32_t status = 0;
      std::string reason;
      MakeLineOfVariations(c.n, *c.c, *c.l, scaling, LovSpacing::kProbability, c.count, c.s_max, lov, status, reason);
      EXPECT_EQ(status, -1) << c.what;
      EXPECT_NE(reason.find(c.reason_has), std::string::npos) << c.what << ": " << reason;
      EXPECT_EQ(reason.find('\n'), std::string::npos) << c.what;
      EXPECT_EQ(lov.grid.count, 42) << c.what;
    }
  }
  // Deviates of a record outside the grid are refused too.
  const LineOfVariations lov = Make(s, run.factor, LovScaling::kSigma, LovSpacing::kUniform, 4);
  Vector z(2);
  std::int32_t status = 0;
  LovDeviates(lov, 5, z, status);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(z.size(), 2);
}

}  // namespace
