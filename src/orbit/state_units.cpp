#include "orbit/state_units.h"

#include "orbit/orbit_constants.h"

CartesianState KilometreState(const CartesianState& s) {
  return {s.x * kKmPerAu,
          s.y * kKmPerAu,
          s.z * kKmPerAu,
          s.vx * kKmPerSecondPerAuPerDay,
          s.vy * kKmPerSecondPerAuPerDay,
          s.vz * kKmPerSecondPerAuPerDay};
}

CartesianState ShiftedState(const CartesianState& s, const CartesianState& by) {
  return {s.x + by.x, s.y + by.y, s.z + by.z, s.vx + by.vx, s.vy + by.vy, s.vz + by.vz};
}

void KilometreCovariance(Matrix& covariance) {
  const auto factor = [](int row) {
    return row <= 3 ? kKmPerAu : row <= 6 ? kKmPerSecondPerAuPerDay : Real(1);
  };
  const int n = covariance.size();
  for (int a = 1; a <= n; ++a) {
    // The lower row's factor first for both (a, b) and (b, a): a symmetric matrix stays exactly so.
    for (int b = 1; b <= n; ++b) {
      covariance(a, b) = covariance(a, b) * factor(a < b ? a : b) * factor(a < b ? b : a);
    }
  }
}
