// States in km and km/s and about the barycentre: each factor is the constant's
// (one rounding per component), a shift adds component by component, and a
// covariance in km stays exactly symmetric with each entry scaled by its row's and
// column's factors.
#include "orbit/state_units.h"

#include <random>

#include <gtest/gtest.h>

#include "orbit/orbit_constants.h"

namespace {

// Guards the factors and where they go: positions by the km per au, velocities by
// the km/s per au/d (a swap, or 86400 left out, fails), each the one product.
TEST(StateUnits, KilometresAndKilometresPerSecond) {
  const CartesianState au{1, -2, 0.5L, 1, -0.25L, 3};
  const CartesianState km = KilometreState(au);
  EXPECT_EQ(km.x, kKmPerAu);
  EXPECT_EQ(km.y, -2 * kKmPerAu);
  EXPECT_EQ(km.z, 0.5L * kKmPerAu);
  EXPECT_EQ(km.vx, kKmPerSecondPerAuPerDay);
  EXPECT_EQ(km.vy, -0.25L * kKmPerSecondPerAuPerDay);
  EXPECT_EQ(km.vz, 3 * kKmPerSecondPerAuPerDay);
  // The two factors agree: a day of 86400 s.
  EXPECT_NEAR(static_cast<double>(kKmPerSecondPerAuPerDay * 86400 / kKmPerAu - 1), 0, 1e-18);
}

TEST(StateUnits, ShiftedStateAddsEachComponent) {
  const CartesianState s{1, 2, 3, 0.1L, 0.2L, 0.3L};
  const CartesianState sun{-0.007L, 0.001L, 2e-4L, 3e-6L, -7e-6L, 1e-8L};
  const CartesianState b = ShiftedState(s, sun);
  EXPECT_EQ(b.x, 1 + sun.x);
  EXPECT_EQ(b.y, 2 + sun.y);
  EXPECT_EQ(b.z, 3 + sun.z);
  EXPECT_EQ(b.vx, 0.1L + sun.vx);
  EXPECT_EQ(b.vy, 0.2L + sun.vy);
  EXPECT_EQ(b.vz, 0.3L + sun.vz);
}

// Guards the covariance: entry (a, b) is C(a, b) times the factors of its row and
// column (positions km, velocities km/s, the A rows 1), and a symmetric matrix
// comes out exactly symmetric (the factors in one order for both halves).
TEST(StateUnits, KilometreCovarianceScalesRowsAndColumns) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> uniform(-1, 1);
  for (int n = 6; n <= 9; ++n) {
    Matrix c(n);
    for (int a = 1; a <= n; ++a) {
      for (int b = a; b <= n; ++b) c(a, b) = c(b, a) = static_cast<Real>(uniform(random)) / 3;
    }
    Matrix km = c;
    KilometreCovariance(km);
    const auto factor = [](int row) { return row <= 3 ? kKmPerAu : row <= 6 ? kKmPerSecondPerAuPerDay : Real(1); };
    for (int a = 1; a <= n; ++a) {
      for (int b = 1; b <= n; ++b) {
        EXPECT_EQ(km(a, b), km(b, a));
        const Real want = c(a, b) * factor(a) * factor(b);
        EXPECT_LE(std::fabs(km(a, b) - want), 0x1p-62L * std::fabs(want)) << a << " " << b;
      }
    }
    EXPECT_EQ(km(n, n), n > 6 ? c(n, n) : c(n, n) * kKmPerSecondPerAuPerDay * kKmPerSecondPerAuPerDay);
  }
}

}  // namespace
