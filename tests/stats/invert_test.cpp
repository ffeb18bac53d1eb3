#include "stats/invert.h"

#include <cmath>

#include "test_support.h"

namespace {

struct Case {
  const char* name;
  Matrix a;
  Matrix expected;  // bit for bit
};

// Equal values to the last bit; the sign of a zero is not compared (the pivot row's
// zeros come out as -c·0 = -0, which no later sum can tell from +0).
::testing::AssertionResult SameValue(Real actual, Real expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  char buf[128];
  std::snprintf(buf, sizeof buf, "got %La, expected %La", actual, expected);
  return ::testing::AssertionFailure() << buf;
}

// Inverses whose every bit follows from the exchange steps worked by hand.
TEST(InvertMatrix, BitExactResults) {
  const Real tenth = 1 / 10.0L;
  const Real fifth = 1 / 5.0L;
  const Case cases[] = {
      {"identity", MakeMatrix({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}), MakeMatrix({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}})},
      {"diagonal", MakeMatrix({{2, 0}, {0, 4}}), MakeMatrix({{0.5, 0}, {0, 0.25}})},
      // Row 2 is the pivot of step 1; the final column permutation puts the result back.
      {"interchange", MakeMatrix({{0, 1}, {1, 0}}), MakeMatrix({{0, 1}, {1, 0}})},
      // Equal magnitudes in column 1: row 1 keeps the pivot. Taking row 2 (a >= search)
      // gives A(1,2) one unit in the last place away from -2·(1/5).
      {"pivot tie", MakeMatrix({{1, 2}, {-1, 3}}), MakeMatrix({{1 - 2 * fifth, -2 * fifth}, {fifth, fifth}})},
      // The pivot column is scaled by c = 1/10, not divided by 10 (9·c differs from 9/10).
      {"column scaled by c", MakeMatrix({{10, 0}, {9, 1}}), MakeMatrix({{tenth, 0}, {-(9 * tenth), 1}})},
      // The pivot row becomes -c·A(k,j), not -A(k,j)/10.
      {"row scaled by -c", MakeMatrix({{10, 9}, {0, 1}}), MakeMatrix({{tenth, -tenth * 9}, {0, 1}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = c.a.size();
    Matrix a = c.a;
    std::int32_t status = 99;
    InvertMatrix(n, a, status);
    EXPECT_EQ(status, 0);
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) EXPECT_TRUE(SameValue(a(i, j), c.expected(i, j))) << "(" << i << "," << j << ")";
  }
}

// The 3x3 with an interchange in step 1 (row 3) and pivot order (3, 2, 1): a wrong
// permutation at the end puts whole columns in the wrong place.
TEST(InvertMatrix, ThreeByThreeWithInterchanges) {
  Matrix a = MakeMatrix({{0, 2, 1}, {3, 0, 4}, {5, 6, 0}});
  const Matrix expected = MakeMatrix({{-24, 6, 8}, {20, -5, 3}, {18, 10, -6}});
  std::int32_t status = 99;
  InvertMatrix(3, a, status);
  ASSERT_EQ(status, 0);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_NEAR(a(i, j) * 58, expected(i, j), 1e-16L) << "(" << i << "," << j << ")";
}

// A non-symmetric 4x4 times its computed inverse is the identity to rounding.
TEST(InvertMatrix, NonSymmetricInverse) {
  const Matrix original = MakeMatrix({{2, -1, 0, 3}, {4, 1, 7, -2}, {0, 5, -3, 1}, {-6, 2, 1, 8}});
  Matrix a = original;
  std::int32_t status = 99;
  InvertMatrix(4, a, status);
  ASSERT_EQ(status, 0);
  for (int i = 1; i <= 4; ++i) {
    for (int j = 1; j <= 4; ++j) {
      Real s = 0;
      for (int k = 1; k <= 4; ++k) s += original(i, k) * a(k, j);
      EXPECT_NEAR(s, i == j ? 1 : 0, 1e-17L) << "(" << i << "," << j << ")";
    }
  }
}

struct FailCase {
  const char* name;
  Matrix a;
  Matrix expected;  // what the failure leaves in A
};

// Singular matrices: status -1, and the matrix as far as the steps before the
// failure transformed it. (The run's message and key wait: tests/run/failed_stages_test.cpp.)
TEST(InvertMatrix, SingularFailsAndLeavesPartialWork) {
  const FailCase cases[] = {
      // Step 1 interchanges the rows; step 2 finds exactly 0 below the diagonal.
      {"after interchange", MakeMatrix({{1, 2}, {2, 4}}), MakeMatrix({{0.5, -2}, {0.5, 0}})},
      // A zero first column fails before anything changes.
      {"zero first column", MakeMatrix({{0, 1, 2}, {0, 3, 4}, {0, 5, 6}}), MakeMatrix({{0, 1, 2}, {0, 3, 4}, {0, 5, 6}})},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = c.a.size();
    Matrix a = c.a;
    std::int32_t status = 99;
    InvertMatrix(n, a, status);
    EXPECT_EQ(status, -1);
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) EXPECT_TRUE(SameBits(a(i, j), c.expected(i, j))) << "(" << i << "," << j << ")";
  }
}

}  // namespace
