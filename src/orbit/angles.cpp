#include "orbit/angles.h"

#include <cmath>

#include "orbit/orbit_constants.h"
#include "orbit/universal_kepler.h"

namespace {

// The reduction: the angle as quarters (-2..2) and the rest in about [-45, 45]
// degrees, both exact.
void ReduceDegrees(Real degrees, int& quarters, Real& rest) {
  Real turn = degrees;  // [-180, 180] after the reduction
  if (!(turn >= -180 && turn <= 180)) {
    turn = std::fabs(degrees) < 0x1p62L ? degrees - 360 * NearestInteger(degrees / 360)
                                        : std::remainder(degrees, Real(360));
  }
  const Real q = NearestInteger(turn / 90);
  rest = turn - 90 * q;
  quarters = static_cast<int>(q);
}

void ByQuarter(int quarters, Real s, Real c, Real& sine, Real& cosine) {
  switch ((quarters + 4) % 4) {
    case 0: sine = s; cosine = c; break;
    case 1: sine = c; cosine = -s; break;
    case 2: sine = -s; cosine = -c; break;
    default: sine = -c; cosine = s; break;
  }
}

}  // namespace

void SinCosDegrees(Real degrees, Real& sine, Real& cosine) {
  int quarters = 0;
  Real rest = 0;
  ReduceDegrees(degrees, quarters, rest);
  const Real x = rest * kRadiansPerDegree;
  const StumpffValues c = StumpffFunctions(x * x);
  ByQuarter(quarters, x * c.c1, c.c0, sine, cosine);
}

void SinCosDegreesByLibrary(Real degrees, Real& sine, Real& cosine) {
  int quarters = 0;
  Real rest = 0;
  ReduceDegrees(degrees, quarters, rest);
  Real s = 0, c = 1;
  if (rest != 0) sincosl(rest * kRadiansPerDegree, &s, &c);
  ByQuarter(quarters, s, c, sine, cosine);
}
