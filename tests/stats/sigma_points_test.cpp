#include "stats/sigma_points.h"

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

SigmaPoints Make(int n, Real alpha = 1, Real beta = 2, Real kappa = 0) {
  SigmaPoints p;
  std::int32_t status = 1;
  std::string reason;
  MakeSigmaPoints(n, alpha, beta, kappa, p, status, reason);
  EXPECT_EQ(status, 0) << reason;
  EXPECT_EQ(reason, "");
  return p;
}

Vector DeviatesOf(const SigmaPoints& p, std::int64_t k) {
  Vector z;
  std::int32_t status = 1;
  SigmaPointDeviates(p, k, z, status);
  EXPECT_EQ(status, 0) << "record " << k;
  return z;
}

// lambda, s and the weights against mpmath's values of the definitions for the
// same Reals, over ten parameter sets: the defaults for n = 6 to 9 and n = 1,
// alpha = 1e-3 (the common small spread, where alpha^2 (n + kappa) - n cancels
// almost all of n), alpha = 0.1 with kappa = -5, kappa = 3 - n with beta = 0, and
// alpha = 2. Faults guarded: n + lambda taken as n + lambda (6 decimal digits lost
// at alpha = 1e-3), a weight with the wrong formula (W = 1 / (n + lambda), Wc0
// without beta), a double constant. Each value is within 2 ulps (worst measured
// 1.5, Wm0 and Wc0 at alpha = 1e-3, a chain of six roundings); lambda, Wm0 and Wc0
// are sums whose terms may cancel, and their bound is 2 ulps of the largest term
// (n alpha^2, n, |Wm0|, 1 + beta).
TEST(SigmaPoints, MatchMpmath) {
  double worst = 0;
  for (const ReferenceLine& line : ReferenceLines("sigma")) {
    FieldReader in(line);
    const int n = in.Integer();
    const Real alpha = in.Exact();
    const Real beta = in.Exact();
    const Real kappa = in.Exact();
    in.Separator();
    const ReferenceValue lambda = in.Pair();
    const ReferenceValue s = in.Pair();
    const ReferenceValue wm0 = in.Pair();
    const ReferenceValue wc0 = in.Pair();
    const ReferenceValue w = in.Pair();
    const SigmaPoints p = Make(n, alpha, beta, kappa);
    const std::string what = "n " + std::to_string(n) + " alpha " + std::to_string(static_cast<double>(alpha)) +
                             " kappa " + std::to_string(static_cast<double>(kappa));
    const Real alpha2 = alpha * alpha;
    const Real lambda_scale = fmaxl(n * alpha2, fmaxl(fabsl(alpha2 * kappa), n));
    const Real wc0_scale = fmaxl(fabsl(p.mean_weight0), fmaxl(alpha2, 1 + fabsl(beta)));
    struct Value {
      const char* name;
      Real got;
      ReferenceValue expected;
      Real scale;  // the unit of the bound: the value itself, or its largest term
    };
    const Value values[] = {{"lambda", p.lambda, lambda, lambda_scale},
                            {"s", p.scale, s, s.high},
                            {"Wm0", p.mean_weight0, wm0, fmaxl(fabsl(wm0.high), lambda_scale / p.n_plus_lambda)},
                            {"Wc0", p.cov_weight0, wc0, wc0_scale},
                            {"W", p.weight, w, w.high}};
    for (const Value& v : values) {
      const Real error = fabsl((v.got - v.expected.high) - v.expected.low);
      const double in_ulps = static_cast<double>(error / UnitInLastPlace(v.scale));
      worst = fmax(worst, in_ulps);
      EXPECT_LE(in_ulps, 2.0) << what << ": " << v.name;
    }
  }
  RecordProperty("worst_ulps", std::to_string(worst));
}

// The defaults give the exact values of the statement: lambda = 0, Wm0 = 0,
// Wc0 = 2, s = sqrt(n) correctly rounded, W = 1 / (2n) correctly rounded. Fault
// guarded: a rounding where the definitions give a simple number (Wc0 = 2 - 2^-63).
TEST(SigmaPoints, DefaultsAreExact) {
  for (int n = 1; n <= 9; ++n) {
    const SigmaPoints p = Make(n);
    EXPECT_TRUE(SameBits(p.lambda, 0)) << n;
    EXPECT_TRUE(SameBits(p.mean_weight0, 0)) << n;
    EXPECT_TRUE(SameBits(p.cov_weight0, 2)) << n;
    EXPECT_TRUE(SameBits(p.scale, sqrtl(static_cast<Real>(n)))) << n;
    EXPECT_TRUE(SameBits(p.weight, 1 / static_cast<Real>(2 * n))) << n;
    EXPECT_EQ(p.records(), 2 * n);
  }
}

// Through the record step's sums, record i's offsets are s L(r, i) rounded once for
// r >= i and +0 above, record n + i's their negatives, bit for bit, and record 0's
// all +0: the proof in sigma_points.h, on two real factors (n = 9 and 6) and two
// parameter sets. Faults guarded: a deviate in the wrong slot (record i moving
// column i - 1 or row i), the minus records not mirroring the plus ones, a z that
// the record step cannot multiply as one Real.
TEST(SigmaPoints, OffsetsAreTheFactorsColumnsTimesS) {
  for (const char* file : {"67p_9.txt", "eros_6.txt"}) {
    const Solution s = SampleSolution(file);
    const RunMatrices run = FactorAndInverse(s.n, s.covariance);
    for (const SigmaPoints& p : {Make(s.n), Make(s.n, 0.5L, 2, 1)}) {
      const Vector nominal = OffsetsOf(s.n, run.factor, DeviatesOf(p, 0));
      for (int r = 1; r <= s.n; ++r) EXPECT_TRUE(SameBits(nominal(r), 0)) << file << " record 0";
      for (int i = 1; i <= s.n; ++i) {
        const Vector plus = OffsetsOf(s.n, run.factor, DeviatesOf(p, i));
        const Vector minus = OffsetsOf(s.n, run.factor, DeviatesOf(p, s.n + i));
        for (int r = 1; r <= s.n; ++r) {
          const Real expected = r >= i ? p.scale * run.factor(r, i) : 0;
          EXPECT_TRUE(SameBits(plus(r), expected)) << file << " record " << i << " offset " << r;
          EXPECT_TRUE(SameBits(minus(r), r >= i ? -expected : 0)) << file << " record " << s.n + i << " offset " << r;
        }
      }
    }
  }
}

// The points themselves against mpmath's s L(r, i) with the exact factor of the
// exact covariance (67p_9, n = 9, and eros_6, n = 6; the defaults and alpha 0.5,
// kappa 1). The program's factor is the exact one up to its rounding, which
// Cholesky's method keeps within about n kappa 2^-64 of each row's scale sqrt(C_rr),
// kappa the condition of the unit-diagonal covariance (1.1e4 and 9.2e4 here): the
// bound on each offset is n kappa 2^-64 s sqrt(C_rr) (measured at most 650
// 2^-64 s sqrt(C_rr), eros_6; the bound is 5.5e5 there). Faults guarded: the points
// along L's rows, s
// from another formula, offsets from a factor other than the run's.
TEST(SigmaPoints, PointsMatchMpmath) {
  double worst = 0;
  for (const ReferenceLine& line : ReferenceLines("points")) {
    FieldReader in(line);
    const std::string file = in.Word();
    const Real alpha = in.Exact();
    const Real beta = in.Exact();
    const Real kappa = in.Exact();
    const ReferenceValue condition = in.Pair();
    in.Separator();
    const Solution s = SampleSolution(file);
    const std::vector<ReferenceValue> offsets = in.Pairs(s.n * s.n);
    ASSERT_TRUE(in.AtEnd());
    const RunMatrices run = FactorAndInverse(s.n, s.covariance);
    const SigmaPoints p = Make(s.n, alpha, beta, kappa);
    for (int i = 1; i <= s.n; ++i) {
      const Vector d = OffsetsOf(s.n, run.factor, DeviatesOf(p, i));
      for (int r = 1; r <= s.n; ++r) {
        const ReferenceValue& expected = offsets[static_cast<std::size_t>((i - 1) * s.n + r - 1)];
        const Real scale = p.scale * sqrtl(s.covariance(r, r));
        const Real error = fabsl((d(r) - expected.high) - expected.low);
        worst = fmax(worst, static_cast<double>(error / (kUnit * scale)));
        EXPECT_LE(error, s.n * condition.high * kUnit * scale) << file << " record " << i << " offset " << r;
      }
    }
  }
  RecordProperty("worst_in_units", std::to_string(worst));
}

// Every record but the nominal lies at squared distance n + lambda = s^2 (n with the
// defaults), measured with the run's inverse: d'Md = s^2 e_i' L' M L e_i, and
// L' M L = I to the accuracy of the inverse, about kappa 2^-64 relative with kappa
// the condition of the unit-diagonal covariance (1e4 to 1e8 for the samples): the
// bound is n kappa 2^-64 s^2 with kappa = 1.1e8, the largest. Fault guarded: points
// along the rows of L (or of L') instead of its columns, whose distances are far
// from s^2.
TEST(SigmaPoints, EveryPointLiesAtSquaredDistanceS2) {
  for (const Solution& s : AllSolutions()) {
    const RunMatrices run = FactorAndInverse(s.n, s.covariance);
    for (const SigmaPoints& p : {Make(s.n), Make(s.n, 1e-3L, 2, 0), Make(s.n, 2, 2, 0.5L)}) {
      const Real s2 = p.n_plus_lambda;
      const Real bound = s.n * 1.1e8L * kUnit * s2;
      for (std::int64_t k = 1; k <= p.records(); ++k) {
        const Real q = SquaredDistanceOf(s.n, run.inverse, OffsetsOf(s.n, run.factor, DeviatesOf(p, k)));
        EXPECT_LE(fabsl(q - s2), bound) << s.name << " record " << k;
      }
    }
  }
}

// The records and their weights: 0 is the nominal with (Wm0, Wc0), 1..2n carry W,
// anything else is refused. Fault guarded: an off-by-one at either end (record 2n
// refused, record 2n + 1 taken as the nominal or as a point).
TEST(SigmaPoints, RecordsAndWeights) {
  const SigmaPoints p = Make(7, 0.5L, 2, 1);
  struct Case {
    std::int64_t k;
    std::int32_t status;
    int slot;    // the deviate's index, 0 for none
    int sign;    // its sign
  };
  const Case cases[] = {{-1, -1, 0, 0}, {0, 0, 0, 0},  {1, 0, 1, 1},   {7, 0, 7, 1},
                        {8, 0, 1, -1},  {14, 0, 7, -1}, {15, -1, 0, 0}, {INT64_MAX, -1, 0, 0}};
  for (const Case& c : cases) {
    Vector z(3);  // left as it was on a refusal
    z(1) = 42;
    std::int32_t status = 7;
    SigmaPointDeviates(p, c.k, z, status);
    EXPECT_EQ(status, c.status) << c.k;
    Real wm = 42, wc = 42;
    std::int32_t weight_status = 7;
    SigmaPointWeights(p, c.k, wm, wc, weight_status);
    EXPECT_EQ(weight_status, c.status) << c.k;
    if (c.status != 0) {
      EXPECT_EQ(z.size(), 3);
      EXPECT_EQ(z(1), 42);
      EXPECT_EQ(wm, 42);
      continue;
    }
    ASSERT_EQ(z.size(), 7);
    for (int j = 1; j <= 7; ++j) {
      EXPECT_TRUE(SameBits(z(j), j == c.slot ? c.sign * p.scale : 0)) << c.k << " " << j;
    }
    EXPECT_TRUE(SameBits(wm, c.k == 0 ? p.mean_weight0 : p.weight)) << c.k;
    EXPECT_TRUE(SameBits(wc, c.k == 0 ? p.cov_weight0 : p.weight)) << c.k;
  }
}

// Refusals, each with its reason, and nothing written. Faults guarded: n + lambda = 0
// or below let through (s = 0 or NaN: every record the nominal, or NaN offsets),
// NaN parameters passing the test n + lambda > 0 by accident of the comparison.
TEST(SigmaPoints, RefusesPointsThatWouldNotExist) {
  constexpr Real nan = std::numeric_limits<Real>::quiet_NaN();
  constexpr Real inf = std::numeric_limits<Real>::infinity();
  struct Case {
    const char* what;
    int n;
    Real alpha, beta, kappa;
    const char* reason_has;
  };
  const Case cases[] = {
      {"alpha 0", 9, 0, 2, 0, "greater than 0"},
      {"kappa -n", 9, 1, 2, -9, "greater than 0"},
      {"kappa below -n", 6, 1, 2, -7.5L, "greater than 0"},
      {"alpha^2 underflows", 6, 1e-3000L, 2, 0, "greater than 0"},
      {"alpha^2 (n + kappa) overflows", 6, 1e2000L, 2, 1e2000L, "range"},
      {"NaN alpha", 6, nan, 2, 0, "finite"},
      {"infinite beta", 6, 1, inf, 0, "finite"},
      {"NaN kappa", 6, 1, 2, nan, "finite"},
      {"no parameters", 0, 1, 2, 0, "at least one"},
  };
  for (const Case& c : cases) {
    SigmaPoints p;
    p.scale = 42;
    std::int32_t status = 0;
    std::string reason;
    MakeSigmaPoints(c.n, c.alpha, c.beta, c.kappa, p, status, reason);
    EXPECT_EQ(status, -1) << c.what;
    EXPECT_NE(reason.find(c.reason_has), std::string::npos) << c.what << ": " << reason;
    EXPECT_EQ(reason.find('\n'), std::string::npos) << c.what;
    EXPECT_EQ(p.scale, 42) << c.what;
  }
}

}  // namespace
