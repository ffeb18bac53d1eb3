// Heliocentric osculating elements and Cartesian states, for every conic, in the
// J2000 ecliptic or on the ICRF axes.
//
// Conventions (those of the clone file and of the small-body database):
//   - elements are heliocentric osculating elements in the ecliptic and equinox of
//     J2000: e, q in au, tp (time of perihelion) and the epoch as Julian dates in
//     TDB, node, w, i in degrees;
//   - states are heliocentric positions in au and velocities in au/d, in the J2000
//     ecliptic frame (kEcliptic) or on the ICRF axes (kEquatorial): the ecliptic
//     frame turned about x by the obliquity of J2000, 84381.448 arcseconds
//     (kObliquityJ2000 in orbit_constants.h). Barycentric states need the Sun's
//     state from an ephemeris: add it; this layer has none.
//   - GM in au^3/d^2, kGmSun unless the caller has another (kGaussK^2, or the Sun
//     plus a planet's mass).
//
// Accuracy, measured against mpmath (60 digits, the classical equations of each
// kind of conic) on the table of tests/data/orbit/conic_reference.txt: e from 0 to 5,
// |e - 1| down to 1e-10, q from 0.01 to 30 au, |t - tp| from a minute to 10^5 days,
// every inclination, both frames. The position and the velocity are within 1e-15
// relative, and in fact within 4 units of 2^-64 (2e-19), beyond what a relative
// rounding of the time since perihelion does: that allowance is 16 * 2^-64 * |t - tp|
// * |v| / |r| for the position and 16 * 2^-64 * |t - tp| * (GM / r^2) / |v| for the
// velocity, the effect of the rounding of the mean motion over |M| radians (M = n (t
// - tp)); it passes 1e-15 only for ellipses about 1000 radians from tp. Elements
// from states rounded to Reals are within 16 units of 2^-64 (q, e) and 6e-17 degrees
// (angles) of the exact elements of those states. tests/orbit/conic_test.cpp prints
// the figures per kind of conic.
#pragma once

#include <cstdint>

#include "core/real.h"

enum class ReferenceFrame {
  kEcliptic,    // the ecliptic and equinox of J2000
  kEquatorial,  // the ICRF axes: the J2000 ecliptic turned about x by kObliquityJ2000
};

struct ConicElements {
  Real e = 0;     // eccentricity, >= 0 (1 exactly: the parabola)
  Real q = 0;     // perihelion distance, au, > 0
  Real tp = 0;    // time of perihelion passage, Julian date TDB
  Real node = 0;  // longitude of the ascending node, degrees
  Real w = 0;     // argument of perihelion, degrees
  Real i = 0;     // inclination, degrees
};

struct CartesianState {
  Real x = 0, y = 0, z = 0;     // position, au
  Real vx = 0, vy = 0, vz = 0;  // velocity, au/d
};

// StateFromElements: what, inputs, outputs, status, accuracy.
//   What: the state at `epoch` on the conic the elements describe. Kepler's equation
//   in its universal form from perihelion (orbit/universal_kepler.h), so elliptic,
//   parabolic (e = 1 exactly), hyperbolic and near-parabolic orbits take one path
//   with no loss at e = 1; circular (e = 0) and equatorial (i = 0 or 180) orbits are
//   no special case. For e < 1 the mean anomaly M = n (epoch - tp) is reduced to
//   [-pi, pi] first (by whole turns of 2 pi held to 128 bits). The angles are reduced
//   in degrees, exactly, before they turn into radians, so sin and cos of 90, 180,
//   270 degrees are exact.
//   Inputs: the elements, the epoch (Julian date TDB), gm (au^3/d^2), the frame.
//   Outputs: state, only on success.
//   Status: 0 on success; -1 when an input is not finite, q <= 0, e < 0 or gm <= 0,
//   or when GM / q^3 or the state leave the Reals' range (q below 1e-1600 au, say).
//   No I/O, no exceptions.
//   Accuracy: see the header comment above.
//   Speed: for e < 1 Kepler's equation is solved by EllipticAnomaly (a start in
//   double precision, one Halley step in Reals and its Taylor finish: one
//   evaluation of the Stumpff functions where UniversalAnomaly takes 3.5;
//   bench/README.md has the A/B), for every other conic by UniversalAnomaly.
void StateFromElements(const ConicElements& elements, Real epoch, Real gm, ReferenceFrame frame,
                       CartesianState& state, std::int32_t& status);

// StateFromElementsPlain: StateFromElements with UniversalAnomaly for every conic,
// the plain form that tests/orbit/conic_fast_path_test.cpp compares the elliptic
// fast path with (and the A/B of bench/README.md). The same inputs, outputs and
// status.
void StateFromElementsPlain(const ConicElements& elements, Real epoch, Real gm, ReferenceFrame frame,
                            CartesianState& state, std::int32_t& status);

// ElementsFromState: what, inputs, outputs, status, accuracy.
//   What: the osculating elements of a state at `epoch`: the inverse of
//   StateFromElements. The perihelion distance comes from the angular momentum, q =
//   h^2 / (GM (1 + e)), so it is exact near e = 1; tp from the universal anomaly of
//   the true anomaly, the same equation as StateFromElements. For e < 1, tp is the
//   perihelion passage whose mean anomaly at the epoch is in (-pi, pi] (the nearest
//   one; at aphelion, M = +pi, the one before); for e >= 1 the only one.
//   Ranges: i in [0, 180], node and w in [0, 360).
//   Degenerate orbits, decided deterministically from the state:
//     - equatorial: when the angular momentum's part in the ecliptic plane is at most
//       2^-56 of its length (i below 8e-16 degrees, or within that of 180), i is 0 or
//       180, node is 0 and w is the perihelion's angle from the x axis (the equinox)
//       in the direction of motion (node + w of the same orbit given with node and
//       i = 0; w - node with i = 180);
//     - circular: when e is at most 2^-56 (below the rounding of the state, whose
//       eccentricity vector is a difference of terms near 1), e is 0, w is 0 and the
//       perihelion is the ascending node (or the x axis, when also equatorial), so tp
//       is the time of the last passage through it (within half a period).
//   e, w and the anomaly are those of the eccentricity vector's part in the orbit's
//   plane: the computed vector's part along the pole is rounding (the exact vector
//   of any state lies in its plane), which on a nearly circular orbit is as long as
//   the vector itself. Where it is below 2^-32.5 of e (e above about 1e-9) this
//   changes no bit.
//   On the ICRF axes an orbit that is equatorial in the ecliptic is turned by the
//   obliquity and back, whose rounding leaves i near 1e-17 degrees: the rule above
//   takes it as equatorial again.
//   Inputs: the state, the epoch, gm, the frame of the state.
//   Outputs: elements, only on success.
//   Status: 0 on success; -1 when an input is not finite, gm <= 0, the position is
//   zero or the velocity is parallel to it (a radial orbit has no perihelion
//   distance above 0), or a result is not finite.
//   Accuracy: within a few units of 2^-64 of the exact elements of the given state
//   (see above). Back from StateFromElements, q and e within 1e-15 relative and the
//   angles within 1e-12 degrees, away from the degenerate orbits; the state's own
//   rounding (2^-64) moves the elements by up to about kappa 2^-64, kappa = |r| |v|
//   / |h|, which is 1e6 far out on a hyperbola (a nearly radial state), and w (and
//   tp) by 2^-64 / e, node (and w) by 2^-64 / sin(i) near circular and equatorial
//   orbits, while the state comes back from the elements within 64 units of 2^-64
//   (beyond e itself where it is taken as 0; tests/orbit/conic_test.cpp). The
//   angular momentum is formed with exact products, so a nearly radial state loses
//   nothing to its cancellation.
void ElementsFromState(const CartesianState& state, Real epoch, Real gm, ReferenceFrame frame,
                       ConicElements& elements, std::int32_t& status);

// EquatorialFromEcliptic and EclipticFromEquatorial: the rotation about x by the
// obliquity of J2000 (positive from the ecliptic to the ICRF axes), applied to the
// position and the velocity. Pure, no status.
CartesianState EquatorialFromEcliptic(const CartesianState& ecliptic);
CartesianState EclipticFromEquatorial(const CartesianState& equatorial);
