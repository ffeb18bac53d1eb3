/*
 * Plain arithmetic on perihelion elements; the power takes the magnitude of a, so a hyperbola's
 * negative a still gives a real mean motion.
 */
#include "orbit/mean_elements.h"

#include <cmath>

#include "orbit/orbit_constants.h"

Real SemiMajorAxisFromPerihelion(Real e, Real q) { return q / (1 - e); }

Real GaussMeanAnomalyDegrees(Real a, Real e, Real tp, Real epoch) {
  const Real a_abs = a < 0 ? -a : a;
  const Real n_rad = kGaussK * std::pow(a_abs, -1.5L);
  const Real n_deg = n_rad * 180 / kPi;
  Real m0 = n_deg * (epoch - tp);
  if (e < 1) {
    m0 = std::fmod(m0, Real(360));
    if (m0 < 0) m0 += 360;
  }
  return m0;
}
