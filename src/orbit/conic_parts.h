// The steps of StateFromElements (orbit/conic.h), declared on their own so that the
// state's Jacobian (orbit/state_jacobian.h) takes the very same ones: the time since
// perihelion in the universal equation's units, the state in the orbit's plane, the
// orbit's axes and the state they make in the J2000 ecliptic. Pure, no I/O; the
// arithmetic of each is that of StateFromElements, operation for operation.
#pragma once

#include <initializer_list>

#include "core/real.h"
#include "orbit/conic.h"
#include "orbit/universal_kepler.h"

// Whether every value is finite: the orbit layer's one check of its inputs and
// results (conic.cpp, state_jacobian.cpp, element_jacobians.cpp).
bool AllFinite(std::initializer_list<Real> values);

// The time since perihelion of a conic at an epoch.
struct ConicTime {
  Real rate = 0;          // sqrt(GM / q^3), the perihelion's own angular rate, rad/d
  Real elapsed = 0;       // epoch - tp, days
  Real unreduced = 0;     // rate * elapsed
  Real tau = 0;           // unreduced, for e < 1 reduced by whole turns to |M| <= pi (M = (1 - e)^1.5 tau)
};

// ConicTimeOf: what, inputs, outputs, status.
//   What: the checks of StateFromElements' inputs and the time tau it solves Kepler's
//   equation for; the mean anomaly of an ellipse is reduced by whole turns of 2 pi
//   held to 128 bits (ReducedMeanAnomaly) when |M| > pi.
//   Inputs: the elements, the epoch, gm. Outputs: time, only on success.
//   Status: true on success; false when an input is not finite, q <= 0, e < 0,
//   gm <= 0, or GM / q^3 leaves the Reals' range (a rate of 0).
bool ConicTimeOf(const ConicElements& elements, Real epoch, Real gm, ConicTime& time);

// ReducedMeanAnomaly: M reduced by whole turns to [-pi, pi]: remainderl by kTwoPi is
// exact, and the turns' share of kTwoPiLow is taken off after.
Real ReducedMeanAnomaly(Real m);

// The state in the orbit's plane, x towards perihelion, y along the motion there.
struct PlaneState {
  Real r = 0;           // distance from the Sun, q (1 + e G2), au
  Real x = 0, y = 0;    // au
  Real vx = 0, vy = 0;  // au/d
};

// The plane state of the root's G values: r = q (1 + e G2), x = q (1 - G2),
// y = q sqrt(1 + e) G1, vx = -sqrt(GM q) G1 / r, vy = sqrt(GM q (1 + e)) G0 / r.
PlaneState PlaneStateOf(Real e, Real q, Real gm, const UniversalValues& g);

// The orbit's axes in the J2000 ecliptic: P towards perihelion, Q 90 degrees ahead
// of it in the direction of motion; and the sine and cosine of the node.
struct OrbitAxes {
  Real px = 0, py = 0, pz = 0;
  Real qx = 0, qy = 0, qz = 0;
  Real sin_node = 0, cos_node = 1;
};

// The axes of node, w, i (degrees; SinCosDegrees, so 90, 180, 270 are exact).
OrbitAxes OrbitAxesOf(const ConicElements& elements);

// The ecliptic state of a plane state: x P + y Q, vx P + vy Q.
CartesianState InEcliptic(const OrbitAxes& axes, const PlaneState& plane);
