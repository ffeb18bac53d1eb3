#include "stats/symmetric_eigen.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stats/sampling_reference.h"
#include "stats/solution_files.h"
#include "stats/test_support.h"

namespace {

constexpr Real kUnit = 0x1p-64L;  // half a unit in the last place of 1

struct Eigen {
  Vector values;
  Matrix vectors;
};

Eigen Solve(int n, const Matrix& a) {
  Eigen e;
  std::int32_t status = 1;
  SymmetricEigen(n, a, e.values, e.vectors, status);
  EXPECT_EQ(status, 0);
  return e;
}

Real FrobeniusNorm(int n, const Matrix& a) {
  Real s = 0;
  for (int i = 1; i <= n; ++i) {
    for (int k = 1; k <= n; ++k) s += a(i, k) * a(i, k);
  }
  return sqrtl(s);
}

// The matrix scaled to a unit diagonal, as the line of variations scales a covariance.
Matrix Scaled(int n, const Matrix& c) {
  Matrix r(n);
  for (int i = 1; i <= n; ++i) {
    for (int k = 1; k <= n; ++k) r(i, k) = (c(i, k) / sqrtl(c(i, i))) / sqrtl(c(k, k));
  }
  return r;
}

// The decomposition is one of A: ||A v - lambda v|| <= 2n 2^-64 ||A||_F for every
// pair, V'V = I to 2n 2^-64, values descending, and each vector's component of
// largest magnitude positive, no earlier component of equal magnitude negative.
void ExpectSound(const std::string& what, int n, const Matrix& a, const Eigen& e) {
  const Real norm = FrobeniusNorm(n, a);
  for (int j = 1; j <= n; ++j) {
    Real squares = 0;
    for (int i = 1; i <= n; ++i) {
      Real r = 0;
      for (int k = 1; k <= n; ++k) r += a(i, k) * e.vectors(k, j);
      r -= e.values(j) * e.vectors(i, j);
      squares += r * r;
    }
    EXPECT_LE(sqrtl(squares), 2 * n * kUnit * norm) << what << ": residual of pair " << j;
    for (int k = 1; k <= n; ++k) {
      Real dot = 0;
      for (int i = 1; i <= n; ++i) dot += e.vectors(i, j) * e.vectors(i, k);
      EXPECT_LE(fabsl(dot - (j == k ? 1 : 0)), 2 * n * kUnit) << what << ": columns " << j << ", " << k;
    }
    if (j > 1) {
      EXPECT_GE(e.values(j - 1), e.values(j)) << what << ": order at " << j;
    }
    int big = 1;
    for (int i = 2; i <= n; ++i) {
      if (fabsl(e.vectors(i, j)) > fabsl(e.vectors(big, j))) big = i;
    }
    EXPECT_GT(e.vectors(big, j), 0) << what << ": sign of vector " << j;
  }
}

// The samples' covariances and their unit-diagonal forms, as the input stage reads
// them (conditions 1e10 to 1e24, correlations near 1). Faults guarded: a rotation
// with the wrong sign or angle (residuals of the order of the entries), a vector
// not normalised, the sign rule or the order not applied.
TEST(SymmetricEigen, DecomposesTheRealCovariances) {
  for (const Solution& s : AllSolutions()) {
    ExpectSound(s.name, s.n, s.covariance, Solve(s.n, s.covariance));
    const Matrix r = Scaled(s.n, s.covariance);
    ExpectSound(s.name + " scaled", s.n, r, Solve(s.n, r));
  }
}

// The reference values rest on the generator's reading of the samples; it must read
// every entry as the input stage does, bit for bit. Fault guarded: references for a
// matrix that differs from the program's in the last bits, which would make every
// comparison below measure the difference instead of the error.
TEST(SymmetricEigen, GeneratorReadsTheSamplesAsTheInputStage) {
  for (const ReferenceLine& line : ReferenceLines("matrix")) {
    FieldReader in(line);
    const std::string file = in.Word();
    const int n = in.Integer();
    const Solution s = SampleSolution(file);
    ASSERT_EQ(s.n, n) << file;
    for (int i = 1; i <= n; ++i) {
      for (int k = 1; k <= n; ++k) EXPECT_TRUE(SameBits(s.covariance(i, k), in.Exact())) << file << " " << i << "," << k;
    }
  }
}

// Against mpmath's eigenpairs of the same Reals: the samples' covariances, a graded
// matrix D R D of condition 1e24 and a rotated one with eigenvalues 1 to 1e-24.
// - Positive definite matrices (the covariances, graded): every eigenvalue to a
//   relative n 2^-64 kappa, kappa the condition of the unit-diagonal form (1e4 to 1e8
//   for the samples, 19 for graded): what a relative threshold promises. The worst
//   measured is 3.4e-13 (apophis_7, kappa 1.04e8; bound 3.9e-11), 1.3e-18 for graded.
//   A threshold relative to the norm would leave the smallest eigenvalues of
//   apophis_7 (1e-33 against 1e-9) with errors near 100 %.
// - rotated, whose small eigenvalues its rounded entries do not determine: each
//   eigenvalue to n 2^-64 lambda_max (measured 0.07 of 2^-64 lambda_max).
// - The first vector (the line of variations' direction) of every matrix, and every
//   vector of graded, component by component to 2n 2^-64 (measured at most 3 2^-64).
//   The other vectors of the covariances belong to eigenvalues as close as 1e-14
//   lambda_max and are determined only to about 2^-64 lambda_max / gap.
TEST(SymmetricEigen, MatchesMpmath) {
  for (const ReferenceLine& line : ReferenceLines("eigen")) {
    FieldReader in(line);
    const std::string name = in.Word();
    const int n = in.Integer();
    const ReferenceValue kappa = in.Pair();
    Matrix a(n);
    for (int i = 1; i <= n; ++i) {
      for (int k = 1; k <= n; ++k) a(i, k) = in.Exact();
    }
    in.Separator();
    const std::vector<ReferenceValue> values = in.Pairs(n);
    in.Separator();
    std::vector<std::vector<ReferenceValue>> vectors;
    for (int j = 0; j < n; ++j) vectors.push_back(in.Pairs(n));
    ASSERT_TRUE(in.AtEnd()) << name;

    const Eigen e = Solve(n, a);
    const bool definite = values.back().high > 0;
    for (int j = 1; j <= n; ++j) {
      const ReferenceValue& v = values[static_cast<std::size_t>(j - 1)];
      if (definite) {
        EXPECT_LE(RelativeError(e.values(j), v), n * kUnit * kappa.high) << name << " value " << j;
      } else {
        EXPECT_LE(fabsl((e.values(j) - v.high) - v.low), n * kUnit * values[0].high) << name << " value " << j;
      }
      if (j == 1 || name == "graded") {
        for (int i = 1; i <= n; ++i) {
          const ReferenceValue& c = vectors[static_cast<std::size_t>(j - 1)][static_cast<std::size_t>(i - 1)];
          EXPECT_LE(fabsl((e.vectors(i, j) - c.high) - c.low), 2 * n * kUnit) << name << " vector " << j << "(" << i << ")";
        }
      }
    }
  }
}

// Small fixtures whose decomposition is known: the order (largest first, equal
// values in column order), negative eigenvalues, and the sign rule on vectors that
// the rotations leave with their largest component negative. Faults guarded: an
// ascending order, an order by magnitude, ties reordered, a sign rule on the first
// component instead of the largest.
TEST(SymmetricEigen, OrderAndSignsOnFixtures) {
  const Real h = sqrtl(0.5L);
  struct Case {
    const char* what;
    Matrix a;
    std::vector<Real> values;
    std::vector<std::vector<Real>> vectors;  // columns
  };
  const Case cases[] = {
      {"diagonal", MakeMatrix({{1, 0, 0}, {0, 3, 0}, {0, 0, 2}}), {3, 2, 1}, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}},
      {"equal values keep their columns' order",
       MakeMatrix({{2, 0, 0}, {0, 5, 0}, {0, 0, 2}}),
       {5, 2, 2},
       {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}},
      {"negative eigenvalue last", MakeMatrix({{0, 1}, {1, 0}}), {1, -1}, {{h, h}, {h, -h}}},
      {"largest component made positive",
       MakeMatrix({{-3, 0, 0}, {0, 1, 2}, {0, 2, 1}}),
       {3, -1, -3},
       {{0, h, h}, {0, h, -h}, {1, 0, 0}}},
  };
  for (const Case& c : cases) {
    const int n = c.a.size();
    const Eigen e = Solve(n, c.a);
    ExpectSound(c.what, n, c.a, e);
    for (int j = 1; j <= n; ++j) {
      EXPECT_NEAR(static_cast<double>(e.values(j)), static_cast<double>(c.values[static_cast<std::size_t>(j - 1)]), 1e-18)
          << c.what << " value " << j;
      for (int i = 1; i <= n; ++i) {
        const Real expected = c.vectors[static_cast<std::size_t>(j - 1)][static_cast<std::size_t>(i - 1)];
        // Where two components have the same magnitude, rounding decides which is
        // largest: then only the magnitude is fixed.
        const bool tied = fabsl(fabsl(expected) - h) < 1e-15L;
        const Real got = tied ? fabsl(e.vectors(i, j)) : e.vectors(i, j);
        EXPECT_NEAR(static_cast<double>(got), static_cast<double>(tied ? fabsl(expected) : expected), 1e-18)
            << c.what << " vector " << j << "(" << i << ")";
      }
    }
  }
}

// Only the upper triangle is read, and A is left as it was. Fault guarded: the
// lower triangle of an asymmetric input (a covariance written with a different
// last digit below the diagonal) changing the result.
TEST(SymmetricEigen, ReadsTheUpperTriangleOnly) {
  const Solution s = SampleSolution("67p_9.txt");
  Matrix upper = s.covariance;
  for (int i = 1; i <= s.n; ++i) {
    for (int k = 1; k < i; ++k) upper(i, k) = upper(k, i);
  }
  Matrix scrambled = upper;
  for (int i = 1; i <= s.n; ++i) {
    for (int k = 1; k < i; ++k) scrambled(i, k) = static_cast<Real>(i * 10 + k);
  }
  const Matrix before = scrambled;
  const Eigen a = Solve(s.n, upper);
  const Eigen b = Solve(s.n, scrambled);
  for (int j = 1; j <= s.n; ++j) {
    EXPECT_TRUE(SameBits(a.values(j), b.values(j)));
    for (int i = 1; i <= s.n; ++i) {
      EXPECT_TRUE(SameBits(a.vectors(i, j), b.vectors(i, j)));
      EXPECT_TRUE(SameBits(scrambled(i, j), before(i, j)));
    }
  }
}

// Refused: no rows, an entry on or above the diagonal that is not finite. A NaN
// below the diagonal is not read. Fault guarded: NaN rotations that never converge
// or give NaN eigenpairs with status 0.
TEST(SymmetricEigen, RefusesWhatItCannotDecompose) {
  constexpr Real nan = std::numeric_limits<Real>::quiet_NaN();
  constexpr Real inf = std::numeric_limits<Real>::infinity();
  struct Case {
    const char* what;
    int n;
    Matrix a;
    std::int32_t status;
  };
  const Case cases[] = {
      {"no rows", 0, Matrix(0), -1},
      {"NaN on the diagonal", 2, MakeMatrix({{1, 0}, {0, nan}}), -1},
      {"infinity above it", 2, MakeMatrix({{1, inf}, {0, 1}}), -1},
      {"NaN below it, not read", 2, MakeMatrix({{1, 0.5}, {nan, 1}}), 0},
  };
  for (const Case& c : cases) {
    Vector values;
    Matrix vectors;
    std::int32_t status = 7;
    SymmetricEigen(c.n, c.a, values, vectors, status);
    EXPECT_EQ(status, c.status) << c.what;
  }
}

}  // namespace
