#include "stats/cholesky.h"

#include <cmath>

#include "test_support.h"

namespace {

constexpr Real kUntouched = 7;  // what the caller leaves in L before the call

struct Case {
  const char* name;
  Matrix a;
  Matrix expected_l;  // on and below the diagonal; kUntouched above it
};

// Successful factorisations, compared bit for bit.
TEST(CholDec, FactorisesBitExactly) {
  const Real t = 0x1p-32L * 0.75L;  // t² lies between 2^-65 and 2^-64
  const Case cases[] = {
      // The basic 2x2: s = 5 - 1·1 = 4.
      {"2x2", MakeMatrix({{4, 2}, {2, 5}}), MakeMatrix({{2, kUntouched}, {1, 2}})},
      // Entries below the diagonal of the input do not matter.
      {"lower triangle ignored", MakeMatrix({{4, 2}, {-99, 5}}), MakeMatrix({{2, kUntouched}, {1, 2}})},
      // A true division: 5/3 and 5·(1/3) differ in the last bit.
      {"true division", MakeMatrix({{9, 5}, {5, 10}}),
       MakeMatrix({{3, kUntouched}, {5.0L / 3, sqrtl(10 - (5.0L / 3) * (5.0L / 3))}})},
      // A diagonal matrix: square roots, zeros below (0 divided by the diagonal).
      {"diagonal", MakeMatrix({{2, 0, 0}, {0, 9, 0}, {0, 0, 3}}),
       MakeMatrix({{sqrtl(2), kUntouched, kUntouched}, {0, 3, kUntouched}, {0, 0, sqrtl(3)}})},
      // Descending k: 2 - t² rounds back to 2, then 2 - 1 = 1 exactly; the ascending
      // order gives (2 - 1) - t² = 1 - 2^-64 and a diagonal of 1 - 2^-64.
      {"descending k", MakeMatrix({{1, 0, 1}, {0, 1, t}, {1, t, 2}}),
       MakeMatrix({{1, kUntouched, kUntouched}, {0, 1, kUntouched}, {1, t, 1}})},
      {"n = 1", MakeMatrix({{2}}), MakeMatrix({{sqrtl(2)}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = c.a.size();
    Matrix a = c.a;
    Matrix l(n);
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) l(i, j) = kUntouched;
    std::int32_t status = 99;
    CholDec(n, a, l, status);
    EXPECT_EQ(status, 0);
    for (int i = 1; i <= n; ++i) {
      for (int j = 1; j <= n; ++j) {
        EXPECT_TRUE(SameBits(l(i, j), c.expected_l(i, j))) << "L(" << i << "," << j << ")";
        // A keeps its diagonal and upper triangle and holds the factor below.
        const Real a_expected = j > i ? c.a(i, j) : (j == i ? c.a(i, i) : c.expected_l(i, j));
        EXPECT_TRUE(SameBits(a(i, j), a_expected)) << "A(" << i << "," << j << ")";
      }
    }
  }
}

struct FailCase {
  const char* name;
  Matrix a;
  Matrix expected_a;  // what the failure leaves in A
};

// Failures: status -1, L untouched, and A holding the finished columns. (The run's
// message: tests/run/failed_stages_test.cpp.)
TEST(CholDec, FailuresReportAndLeaveWork) {
  const Real nan = std::nanl("");
  const FailCase cases[] = {
      // Fails in pass 1: nothing of A changes.
      {"zero first pivot", MakeMatrix({{0, 1}, {5, 1}}), MakeMatrix({{0, 1}, {5, 1}})},
      // Semi-definite: the sum in pass 2 is exactly 0.
      {"semi-definite", MakeMatrix({{1, 1}, {-8, 1}}), MakeMatrix({{1, 1}, {1, 1}})},
      // Indefinite: the sum in pass 2 is -3.
      {"indefinite", MakeMatrix({{1, 2}, {-8, 1}}), MakeMatrix({{1, 2}, {2, 1}})},
      // Fails in pass 2 of a 3x3: column 1 below the diagonal is written, A(3,2) is not.
      {"3x3 pass 2", MakeMatrix({{4, 2, 6}, {-8, 1, 0}, {-8, -8, 9}}),
       MakeMatrix({{4, 2, 6}, {1, 1, 0}, {3, -8, 9}})},
      // A diagonal that is not a number fails too.
      {"NaN", MakeMatrix({{nan, 0}, {0, 1}}), MakeMatrix({{nan, 0}, {0, 1}})},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = c.a.size();
    Matrix a = c.a;
    Matrix l(n);
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) l(i, j) = kUntouched;
    std::int32_t status = 99;
    CholDec(n, a, l, status);
    EXPECT_EQ(status, -1);
    for (int i = 1; i <= n; ++i) {
      for (int j = 1; j <= n; ++j) {
        EXPECT_TRUE(SameBits(l(i, j), kUntouched)) << "L(" << i << "," << j << ")";
        EXPECT_TRUE(SameBits(a(i, j), c.expected_a(i, j))) << "A(" << i << "," << j << ")";
      }
    }
  }
}

}  // namespace
