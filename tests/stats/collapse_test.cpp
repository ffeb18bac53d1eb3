#include "stats/collapse.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stats/record_arithmetic.h"
#include "stats/sampling_reference.h"
#include "stats/sigma_points.h"
#include "stats/solution_files.h"
#include "stats/test_support.h"

namespace {

constexpr Real kUnit = 0x1p-64L;

struct Moments {
  Vector mean;
  Matrix covariance;
};

Moments CollapseOf(int k, const std::vector<Real>& values, const std::vector<Real>& wm, const std::vector<Real>& wc) {
  Moments m;
  std::int32_t status = 1;
  Collapse(static_cast<std::int64_t>(wm.size()), k, values.data(), wm.data(), wc.data(), m.mean, m.covariance, status);
  EXPECT_EQ(status, 0);
  return m;
}

// Small sets whose moments are exact: one value, two values with a cross term, and
// mean and covariance weights that differ. Faults guarded: the mean weights used for
// the covariance (3 becomes 1.5) or the covariance weights for the mean (1 becomes
// 1.5), the covariance divided by the weights' sum or by N - 1, a cross term from
// the wrong columns.
TEST(Collapse, MomentsOfSmallSets) {
  struct Case {
    const char* what;
    int k;
    std::vector<Real> values, wm, wc;
    std::vector<Real> mean;
    std::vector<Real> covariance;  // row by row
  };
  const Case cases[] = {
      {"one value", 1, {0, 1, 3}, {0.5, 0.25, 0.25}, {1, 0, 0.5}, {1}, {3}},
      {"two values",
       2,
       {1, 10, 3, 14, 5, 6},
       {0.25, 0.5, 0.25},
       {0.25, 0.5, 0.25},
       {3, 11},
       {2, -2, -2, 11}},
      {"covariance weights that do not sum to 1",
       2,
       {0, 0, 2, 4, -2, -4},
       {0, 0.5, 0.5},
       {2, 0.25, 0.25},
       {0, 0},
       {2, 4, 4, 8}},
  };
  for (const Case& c : cases) {
    const Moments m = CollapseOf(c.k, c.values, c.wm, c.wc);
    for (int j = 1; j <= c.k; ++j) {
      EXPECT_TRUE(SameBits(m.mean(j), c.mean[static_cast<std::size_t>(j - 1)])) << c.what << " mean " << j;
      for (int l = 1; l <= c.k; ++l) {
        EXPECT_TRUE(SameBits(m.covariance(j, l), c.covariance[static_cast<std::size_t>((j - 1) * c.k + l - 1)]))
            << c.what << " covariance " << j << "," << l;
      }
    }
  }
}

// 10^6 + 1 values of the size of a perihelion time (2457247.59) spread by up to
// 7e-6, with weights 1/(10^6 + 1): the mean stays within 2 ulps of the values'
// centre B (the rounded weights move it by at most 0.6 ulp, the last rounding 0.5)
// and the variance within N 2^-64 of the exact w sum e_i^2 (N positive terms).
// Faults guarded: the direct sum of w x_i, whose mean drifts by about 600 ulps of B
// here (one rounding at the size of B per point) and the variance about that mean
// by 1e-9 of itself; the weights' sum left uncompensated (37000 ulps).
TEST(Collapse, KeepsThePrecisionOfSmallSpreads) {
  const Real base = 2457247.588657863465L;
  constexpr int kHalf = 500000;
  constexpr int kCount = 2 * kHalf + 1;
  const Real w = 1.0L / kCount;
  std::vector<Real> values, weights;
  std::int64_t squares = 0;  // sum of k^2: the spreads are k 2^-36, exact beside B
  for (int k = -kHalf; k <= kHalf; ++k) {
    values.push_back(base + static_cast<Real>(k) * 0x1p-36L);
    weights.push_back(w);
    squares += static_cast<std::int64_t>(k) * k;
  }
  const Moments m = CollapseOf(1, values, weights, weights);
  EXPECT_LE(fabsl(m.mean(1) - base), 2 * UnitInLastPlace(base));
  const Real expected = w * (static_cast<Real>(squares) * 0x1p-72L);
  EXPECT_LE(fabsl(m.covariance(1, 1) - expected), kCount * 0x1p-64L * expected);
}

// The sigma points of every real covariance, with the defaults and with alpha 0.5,
// kappa 1, collapse back to x0 and C: as offsets alone (x0 = 0) and as the records'
// values x0 + d. The bounds come from the roundings involved:
// - C = L L' only to (n + 1) 2^-64 sqrt(C_jj C_ll) (the factorisation's own error),
//   and each offset s L(r,i) is rounded once: the covariance of the offsets to
//   (n + 3) 2^-64 sqrt(C_jj C_ll); the mean of the offsets is 0 to n 2^-64 s
//   sqrt(C_jj) (the plus and minus offsets cancel exactly; only the weights' sum
//   rounds);
// - the values x0 + d are rounded to a unit in the last place of x0, which the
//   covariance feels through (n / s)(sqrt(C_jj) ulp(x0_l) + sqrt(C_ll) ulp(x0_j)):
//   for Tp (2457247.59) that is 4e-8 of its variance, whatever the method; the mean
//   to (n + 2)(1 + |Wm0|) ulp(x0_j).
// Each bound is doubled for the rounding of the sums. Faults guarded: a weight on
// the wrong record, the minus records with the plus records' offsets, the mean of
// the values drifting by more than their rounding.
TEST(Collapse, SigmaPointsGiveBackTheNominalAndTheCovariance) {
  for (const Solution& s : AllSolutions()) {
    const int n = s.n;
    const RunMatrices run = FactorAndInverse(n, s.covariance);
    for (const bool values_about_x0 : {false, true}) {
      for (const auto& parameters : {std::vector<Real>{1, 2, 0}, std::vector<Real>{0.5L, 2, 1}}) {
        SigmaPoints p;
        std::int32_t status = 1;
        std::string reason;
        MakeSigmaPoints(n, parameters[0], parameters[1], parameters[2], p, status, reason);
        ASSERT_EQ(status, 0) << reason;
        std::vector<Real> values, wm, wc;
        for (std::int64_t k = 0; k <= p.records(); ++k) {
          Vector z;
          SigmaPointDeviates(p, k, z, status);
          const Vector d = OffsetsOf(n, run.factor, z);
          for (int j = 1; j <= n; ++j) values.push_back(values_about_x0 ? s.nominal(j) + d(j) : d(j));
          Real mean_weight = 0, cov_weight = 0;
          SigmaPointWeights(p, k, mean_weight, cov_weight, status);
          wm.push_back(mean_weight);
          wc.push_back(cov_weight);
        }
        const Moments m = CollapseOf(n, values, wm, wc);
        const std::string what = s.name + (values_about_x0 ? " values" : " offsets") + " alpha " +
                                 std::to_string(static_cast<double>(p.alpha));
        for (int j = 1; j <= n; ++j) {
          const Real sj = sqrtl(s.covariance(j, j));
          const Real xj = values_about_x0 ? s.nominal(j) : 0;
          const Real xj_unit = values_about_x0 ? UnitInLastPlace(xj) : 0;
          const Real mean_bound =
              2 * (n * kUnit * p.scale * sj + (n + 2) * (1 + fabsl(p.mean_weight0)) * xj_unit);
          EXPECT_LE(fabsl(m.mean(j) - xj), mean_bound) << what << " mean " << j;
          for (int l = 1; l <= n; ++l) {
            const Real sl = sqrtl(s.covariance(l, l));
            const Real xl_unit = values_about_x0 ? UnitInLastPlace(s.nominal(l)) : 0;
            const Real bound = 2 * ((n + 3) * kUnit * sj * sl + (n / p.scale) * (sj * xl_unit + sl * xj_unit));
            EXPECT_LE(fabsl(m.covariance(j, l) - s.covariance(j, l)), bound) << what << " covariance " << j << "," << l;
          }
        }
      }
    }
  }
}

// The stop check: asked while the points are summed, every few thousand points
// (about 2^18 products: 4,854 points of 6 values), and true ends the collapse with
// status 1 and nothing written; asked and answered false, it changes no bit of the
// moments. Faults guarded: a check never asked (Ctrl+C waits for the end of a
// 2x10^7-point collapse), a stop that writes half-made moments or reads as done.
TEST(Collapse, StopsWhenAsked) {
  constexpr int kK = 6;
  constexpr int kPoints = 200000;
  std::vector<Real> values, weights(kPoints, 1.0L / kPoints);
  for (int i = 0; i < kPoints; ++i) {
    for (int j = 0; j < kK; ++j) values.push_back(2457247.5L + static_cast<Real>((i * 7 + j * 13) % 101) * 1e-6L);
  }
  Vector mean;
  Matrix covariance;
  std::int32_t status = 99;
  Collapse(kPoints, kK, values.data(), weights.data(), weights.data(), mean, covariance, status);
  ASSERT_EQ(status, 0);

  int asked = 0;
  Vector checked_mean;
  Matrix checked_covariance;
  Collapse(kPoints, kK, values.data(), weights.data(), weights.data(), checked_mean, checked_covariance, status,
           [&asked] { return ++asked < 0; });
  ASSERT_EQ(status, 0);
  EXPECT_GE(asked, 2 * (kPoints / 4854)) << "asked once a block, in both passes";
  for (int a = 1; a <= kK; ++a) {
    EXPECT_TRUE(SameBits(checked_mean(a), mean(a)));
    for (int b = 1; b <= kK; ++b) EXPECT_TRUE(SameBits(checked_covariance(a, b), covariance(a, b)));
  }

  asked = 0;
  Vector untouched(2);
  Matrix untouched_covariance(2);
  Collapse(kPoints, kK, values.data(), weights.data(), weights.data(), untouched, untouched_covariance, status,
           [&asked] { return ++asked == 2; });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(untouched.size(), 2);
}

// Refused: no points, no values. Fault guarded: an empty set read as a point.
TEST(Collapse, RefusesEmptySets) {
  const Real one = 1;
  struct Case {
    std::int64_t count;
    int k;
  };
  for (const Case& c : {Case{0, 1}, Case{-1, 1}, Case{1, 0}}) {
    Vector mean(2);
    Matrix covariance(2);
    std::int32_t status = 0;
    Collapse(c.count, c.k, &one, &one, &one, mean, covariance, status);
    EXPECT_EQ(status, -1) << c.count << " " << c.k;
    EXPECT_EQ(mean.size(), 2);
  }
}

}  // namespace
