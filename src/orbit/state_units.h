// States in the units and about the centre an integrator or a vector table wants:
// km and km/s instead of au and au/d, and a heliocentric state moved to the
// barycentre by the Sun's barycentric state (from an ephemeris the caller has: this
// layer reads none). Pure, no I/O.
#pragma once

#include "core/real.h"
#include "orbit/conic.h"

// The state in km and km/s: each coordinate times kKmPerAu, each velocity times
// kKmPerSecondPerAuPerDay (orbit_constants.h), one rounding each.
CartesianState KilometreState(const CartesianState& state);

// state + by, component by component, one rounding each: a barycentric state is the
// heliocentric one plus the Sun's barycentric state, both in the same frame, at the
// same epoch, in au and au/d.
CartesianState ShiftedState(const CartesianState& state, const CartesianState& by);

// The covariance of a state (rows and columns x y z vx vy vz, then any A rows, as
// StateCovariance makes it) for the state in km and km/s: entry (a, b) times the
// factor of the lower of rows a and b, then times that of the other (so a symmetric
// matrix stays exactly symmetric; kKmPerAu for x y z,
// kKmPerSecondPerAuPerDay for vx vy vz, 1 for the A rows, which stay au/d^2).
void KilometreCovariance(Matrix& covariance);
