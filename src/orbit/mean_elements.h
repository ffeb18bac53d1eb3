// The semi-major axis and the mean anomaly of perihelion elements, as the
// small-body database derives them: with the Gaussian k, not a GM.
#pragma once

#include "core/real.h"

// SemiMajorAxisFromPerihelion: a = q / (1 - e); negative for e > 1 (the hyperbolic
// convention), infinite for e = 1. Inputs: e, q. Status: none.
Real SemiMajorAxisFromPerihelion(Real e, Real q);

// GaussMeanAnomalyDegrees: what, inputs, outputs, status.
//   What: the mean motion n = kGaussK |a|^-1.5 rad/d, in degrees per day (n * 180 /
//   pi), and the mean anomaly M = n (epoch - tp) in degrees; for e < 1 reduced to
//   [0, 360) (fmod, then + 360 below 0), for e > 1 the hyperbolic mean anomaly, not
//   reduced. These operations in this order: the import writes the result's digits.
//   Inputs: a (a given one, or SemiMajorAxisFromPerihelion's), e, tp and the epoch
//   (Julian dates). e = 1 has no mean anomaly: the caller writes none.
//   Outputs: M in degrees. Status: none.
Real GaussMeanAnomalyDegrees(Real a, Real e, Real tp, Real epoch);
