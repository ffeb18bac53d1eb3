#include "stats/scheme_deviates.h"

#include <cmath>
#include <limits>

namespace {

// A record the scheme does not have (outside the blocks the source was made for):
// deviates that are not a number, so that the record cannot pass for a point.
void NoRecord(Real* z, int n) {
  for (int i = 0; i < n; ++i) z[i] = std::numeric_limits<Real>::quiet_NaN();
}

}  // namespace

const Real* SigmaPointSource::RealDeviates(const RecordBlock& block, const PreparedBlock*, Real* room) const {
  const int n = parameter_count();
  Real* z = room;
  Vector one;
  for (std::int64_t r = block.first_clone(); r < block.end; ++r, z += n) {
    std::int32_t status = -1;
    SigmaPointDeviates(points_, r, one, status);
    if (status != 0) {
      NoRecord(z, n);
      continue;
    }
    for (int i = 0; i < n; ++i) z[i] = one(i + 1);
  }
  return room;
}

// LovDeviates' arithmetic without its vector: z(i) = sigma_k u(i), and z = +0 where
// sigma_k = 0 (the centre of an odd count). The test compares the two bit for bit.
const Real* LovSource::RealDeviates(const RecordBlock& block, const PreparedBlock*, Real* room) const {
  const int n = parameter_count();
  const Vector& unit = lov_.direction.unit;
  Real* z = room;
  for (std::int64_t r = block.first_clone(); r < block.end; ++r, z += n) {
    Real sigma = 0;
    std::int32_t status = -1;
    LovSigma(lov_.grid, r, sigma, status);
    if (status != 0) {
      NoRecord(z, n);
      continue;
    }
    for (int i = 0; i < n; ++i) z[i] = sigma == 0 ? Real(0) : sigma * unit(i + 1);
  }
  return room;
}
