// The check's rules in C++ (stats/clone_sums.h) against the code table as the
// README gives it, row by row, and the sums of a block against the same sums
// written out with a plain loop over vectors (the Python side's numpy form is
// compared with the whole pass in python/tests/test_check.py).
#include "stats/clone_sums.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "core/real_slot.h"

namespace {

// The README's table of deviation codes, row by row.
std::int64_t ReadmeCode(std::int64_t b) {
  if (b <= 99) return 9900 + b;
  if (b <= 199) return 9999 - (b - 100) * 100;
  if (b <= 299) return std::min<std::int64_t>(b - 199, 99) * 10000 + 99;
  if (b <= 399) return 990099 - (b - 300);
  return 990000;
}

// Every b from 0 to 999 gives the README's code, and that code's band is the one
// of the smallest b that makes it (the nominal code and the topmost have bands of
// their own); six-digit numbers no b makes have none.
TEST(CloneSums, CodesAndBandsAreTheReadmesTable) {
  for (std::int64_t b = 0; b < 1000; ++b) {
    const std::int64_t code = ReadmeCode(b);
    ASSERT_EQ(CodeOfScaledDistance(b), code) << b;
    std::int64_t first = 0;
    while (ReadmeCode(first) != code) ++first;
    const int band = code == 9900 ? 0 : code == 990000 ? 5 : 1 + static_cast<int>(std::min<std::int64_t>(first / 100, 3));
    EXPECT_EQ(BandOfCode(code), band) << b;
  }
  EXPECT_EQ(CodeOfScaledDistance(-3), 9900);
  for (const std::int64_t code : {0, 9898, 10000, 10098, 990100, 999999, -5, 2147483647}) {
    EXPECT_EQ(BandOfCode(code), -1) << code;
  }
}

// b = round(100 Q / n): ties to even, never below 0, NaN 0, above 10^9 capped.
TEST(CloneSums, ScaledDistanceRoundsTiesToEven) {
  struct Case {
    double q;
    int n;
    std::int64_t b;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {0.75, 6, 12},  {2.25, 6, 38}, {6.0, 6, 100},     {-1.0, 6, 0},          {0.0, 9, 0},
      {std::nan(""), 9, 0}, {inf, 9, 1000000000}, {-inf, 9, 0}, {1e300, 9, 1000000000}, {0.045, 9, 0},
      {0.0450000001, 9, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(ScaledDistance(c.q, c.n), c.b) << c.q << " " << c.n;
}

// A block of clones against its sums written out: the offsets by the division in
// Real, the distances by the inverse of the correlation, the counts by rule.
TEST(CloneSums, ABlockIsItsSumsWrittenOut) {
  constexpr int kFields = kCloneValues;
  constexpr int k = 3;
  constexpr std::int64_t count = 500;
  std::mt19937_64 random(7);
  std::normal_distribution<double> normal;
  std::vector<char> slots(static_cast<std::size_t>(kFields * (count + 1)) * 16);
  std::vector<std::int32_t> codes(count + 1);
  CloneColumns columns;
  const Real nominal[kFields] = {0.5L, 1.25L, 2457247.588657863465L, 50, 12, 7, 1e-9L, 0, 0};
  for (int f = 0; f < kFields; ++f) {
    columns.values[f] = slots.data() + static_cast<std::size_t>(f) * 16 + kFields * 16;
    columns.stride[f] = kFields * 16;
    columns.nominal[f] = nominal[f];
    for (std::int64_t r = 0; r <= count; ++r) {
      // Fields 0 to 2 vary; field 4 differs in one clone only; the rest never.
      Real v = nominal[f];
      if (r > 0 && f < k) v += static_cast<Real>(normal(random)) * (f == 2 ? 1.8e-5L : 1e-7L);
      if (r == 300 && f == 4) v = std::numeric_limits<Real>::quiet_NaN();
      StoreReal(slots.data() + static_cast<std::size_t>(r * kFields + f) * 16, v);
    }
  }
  for (std::int64_t r = 0; r <= count; ++r) codes[static_cast<std::size_t>(r)] = static_cast<std::int32_t>(ReadmeCode(r % 450));
  codes[17] = 990100;  // in no band
  columns.codes = reinterpret_cast<const char*>(codes.data() + 1);
  columns.code_stride = 4;
  ClonePlan plan;
  plan.k = k;
  const Real scale[k] = {1e-7L, 1e-7L, 1.8e-5L};
  for (int j = 0; j < k; ++j) {
    plan.field[j] = j;
    plan.scale[j] = scale[j];
  }
  plan.scaled = true;
  // A correlation's factor: F = chol([[1, .5, 0], [.5, 1, .3], [0, .3, 1]]).
  const double f10 = 0.5, f11 = std::sqrt(0.75), f21 = 0.3 / f11, f22 = std::sqrt(1 - f21 * f21);
  const double factor[k * k] = {1, 0, 0, f10, f11, 0, 0, f21, f22};
  plan.factor = factor;
  std::vector<double> offsets(count * k), dist2(count);
  plan.offsets = offsets.data();
  plan.dist2 = dist2.data();
  CloneBlockSums sums;
  SumCloneBlock(plan, columns, 0, count, sums);

  // The inverse of the correlation, written out.
  const double det = 1 - 0.25 - 0.09;
  const double inverse[k][k] = {{(1 - 0.09) / det, -0.5 / det, 0.15 / det},
                                {-0.5 / det, 1 / det, -0.3 / det},
                                {0.15 / det, -0.3 / det, 0.75 / det}};
  double raw2[k] = {}, usum[k] = {}, uu[k][k] = {};
  std::int64_t bands[kCodeBands] = {}, outside = 0, disagreeing = 0;
  for (std::int64_t r = 0; r < count; ++r) {
    double u[k];
    for (int j = 0; j < k; ++j) {
      const Real d = LoadReal(columns.values[j] + r * columns.stride[j]) - nominal[j];
      raw2[j] += static_cast<double>(d) * static_cast<double>(d);
      u[j] = static_cast<double>(d / scale[j]);
      EXPECT_EQ(offsets[static_cast<std::size_t>(r * k + j)], u[j]);  // the same bits
      usum[j] += u[j];
      for (int i = 0; i <= j; ++i) uu[i][j] += u[i] * u[j];
    }
    double q = 0;
    for (int i = 0; i < k; ++i) {
      for (int j = 0; j < k; ++j) q += u[i] * inverse[i][j] * u[j];
    }
    EXPECT_NEAR(dist2[static_cast<std::size_t>(r)], q, 1e-12 * q + 1e-15);
    const std::int64_t code = codes[static_cast<std::size_t>(r + 1)];
    const int band = BandOfCode(code);
    if (band < 0) {
      ++outside;
    } else {
      ++bands[band];
    }
    const std::int64_t b = static_cast<std::int64_t>(std::nearbyint(q * 100 / k));
    bool agrees = false;
    for (const std::int64_t step : {-1, 0, 1}) agrees = agrees || ReadmeCode(std::max<std::int64_t>(b + step, 0)) == code;
    if (!agrees) ++disagreeing;
  }
  for (int j = 0; j < k; ++j) {
    EXPECT_DOUBLE_EQ(sums.raw2[j], raw2[j]);
    EXPECT_NEAR(sums.u[j], usum[j], 1e-9);
    for (int i = 0; i <= j; ++i) EXPECT_NEAR(sums.uu[i][j], uu[i][j], 1e-9 * std::fabs(uu[j][j]));
  }
  for (int f = 0; f < kFields; ++f) EXPECT_EQ(sums.differs[f], f < k || f == 4) << f;
  for (int b = 0; b < kCodeBands; ++b) EXPECT_EQ(sums.bands[b], bands[b]) << b;
  EXPECT_EQ(sums.outside, outside);
  EXPECT_EQ(sums.outside, 1);
  EXPECT_GT(disagreeing, 100);  // random distances against codes by index
  EXPECT_EQ(sums.disagreeing, disagreeing);
}

// The chi-square distribution function against the regularized incomplete gamma
// P(n/2, x/2) summed as its power series in long double, x^a e^-x sum x^k /
// Gamma(a + k + 1): within 1e-15 for every n and x from 1e-6 to 200, and its
// edges.
TEST(CloneSums, ChiSquareCdfIsTheIncompleteGamma) {
  for (int n = 1; n <= 9; ++n) {
    for (double x = 1e-6; x < 200; x *= 1.05) {
      const long double a = n / 2.0L, y = x / 2.0L;
      long double term = std::exp(a * std::log(y) - y - std::lgamma(a + 1)), sum = 0;
      for (int k = 0; k < 2000 && term > 1e-30L * sum; ++k) {
        sum += term;
        term *= y / (a + k + 1);
      }
      EXPECT_NEAR(ChiSquareCdf(n, x), static_cast<double>(sum), 1e-15) << n << " " << x;
    }
    EXPECT_EQ(ChiSquareCdf(n, 0), 0);
    EXPECT_EQ(ChiSquareCdf(n, -1), 0);
    EXPECT_EQ(ChiSquareCdf(n, std::numeric_limits<double>::infinity()), 1);
    EXPECT_EQ(ChiSquareCdf(n, 3000), 1);
    EXPECT_TRUE(std::isnan(ChiSquareCdf(n, std::nan(""))));
  }
}

}  // namespace
