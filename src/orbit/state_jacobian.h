// The Jacobian of a heliocentric state with respect to the varied elements, and the
// covariance of the state it carries a covariance of the elements into.
//
// The state is StateFromElements' (orbit/conic.h): x y z in au, vx vy vz in au/d, in
// the J2000 ecliptic or on the ICRF axes, at the epoch, from e q tp node w i with GM.
// The varied parameters are those of a covariance, in its order (VariedParameter,
// core/elements.h): e, q (au), tp (days), node, w, i (degrees), then the A1..A3 it
// varies (au/d^2), which the state does not depend on at the epoch: they are carried
// through, each its own row and column.
//
// Accuracy, measured against mpmath (the derivatives of the classical solution of
// each kind of conic, by central differences at 250 and 320 digits that agree to 40;
// tests/data/orbit/jacobian_reference.txt, 31 conics and the four sample solutions):
// ellipses, e = 1 exactly, hyperbolas, 1 - e and e - 1 down to 1e-10, i = 0 and 180,
// q from 1e-6 to 30 au, |t - tp| from a minute to 10^5 days, both frames. The
// position part and the velocity part of every column are within
// kStateJacobianUnits = 32 units of 2^-64 of their scale (13 measured, on a
// hyperbola 10^5 days from tp; 7.4 on the sample solutions), beyond what a relative
// rounding of 8 units of 2^-64 in the time since perihelion does, 8 * 2^-64 * |t -
// tp| * |d part / dt| (the rounding of the mean motion over |M| radians, as for the
// state; it passes a unit only for ellipses more than a turn or so from tp). The
// scale is the part's own length for the e and tp columns, |r| and |v| per radian
// for the angles' (N x r, the i column's position part, is short near the node,
// where the state's own z is the same cancellation), and the lengths of the two
// terms of the q column, (|r| + 1.5 |t - tp| |v|) / q and (|v| / 2 + 1.5 |t - tp|
// |a|) / q, whose difference nearly cancels far out on a parabola-like orbit (r
// grows as t^(2/3) there; 1.1e-15 of the column's own length at q = 1e-6 au, e - 1
// = 1e-10, 10^3 days from tp).
// tests/orbit/state_jacobian_test.cpp prints the figures per kind of conic and
// column.
#pragma once

#include <cstdint>

#include "core/elements.h"
#include "core/real.h"
#include "orbit/conic.h"

// The bound on each column part's error beyond the time allowance, in units of 2^-64
// of the part's scale (see above).
inline constexpr Real kStateJacobianUnits = 32;

// d state / d parameter: column k is the derivative of the state with respect to the
// varied parameter k (VariedParameter: e, q, tp, node, w, i), per unit of that
// parameter as a covariance has it (1, au, day, degree).
struct StateJacobian {
  CartesianState column[kOrbitalParameters];
};

// StateJacobianFromElements: what, inputs, outputs, status.
//   What: the exact derivatives of StateFromElements' state at `epoch` with respect
//   to e, q, tp, node, w, i, each at fixed values of the others (and of the epoch and
//   GM), in `Real`. The same universal-variable solution of Kepler's equation
//   (UniversalAnomaly) for every conic, so e = 1 exactly and the near-parabolic
//   orbits take no special path; circular (e = 0) and equatorial orbits (i = 0 or
//   180, where the node and w columns are parallel) are no special case.
//     tp:  -(v, a), a = -GM r / |r|^3;
//     q:   the scaling of the conic, ((r - 1.5 (t - tp) v) / q, (-v/2 - 1.5 (t - tp) a) / q);
//     node, w, i: the rotations about the ecliptic pole, the orbit's pole and the node
//          line, times pi/180;
//     e:   at fixed q and tau = sqrt(GM/q^3) (t - tp): through u (Kepler's equation
//          tau = u + e G3 gives du/de = -(G3 + e dG3/de|u) q / r) and through the G
//          functions' own dependence on e at fixed u, dGk/de|u = u^(k+2) (c(k+1) -
//          k c(k+2)) / 2 (c4 and c5 from their series, no cancellation at psi = 0);
//          for an ellipse whose mean anomaly was reduced by whole turns, the turns'
//          time grows with the period: -1.5 (the turns' days) / (1 - e) (v, a).
//   Inputs: the elements, the epoch (Julian date TDB), gm (au^3/d^2), the frame.
//   Outputs: jacobian, only on success.
//   Status: 0 on success; -1 when StateFromElements refuses the inputs (an input not
//   finite, q <= 0, e < 0, gm <= 0, GM / q^3 out of range) or a derivative is not
//   finite. No I/O, no exceptions.
//   Accuracy: see the header comment above.
void StateJacobianFromElements(const ConicElements& elements, Real epoch, Real gm, ReferenceFrame frame,
                               StateJacobian& jacobian, std::int32_t& status);

// StateCovariance: what, inputs, outputs, status.
//   What: J C J^T, the covariance of the state that the covariance C of the varied
//   parameters makes to the first order, with J the state's Jacobian extended by the
//   identity for the A1..A3 that C varies: for n = C's size, the result is n x n, the
//   rows and columns x y z vx vy vz (the frame of the Jacobian) and then C's own
//   A1..A3 rows (A2 for n = 7, A1 A2 for 8, A1 A2 A3 for 9). The state block is
//   (J C_oo) J^T, its sums in the order of the parameters; the A columns J C_oa; the
//   A block C_aa as given. Exactly symmetric (each pair computed once).
//   Inputs: jacobian; covariance, n x n with n from 6 to 9, 1-based as Matrix is.
//   Outputs: state_covariance, n x n, only on success.
//   Status: 0 on success; -1 when n is not 6 to 9 or an entry of the result is not
//   finite. No I/O.
//   Accuracy: each entry within 12 units of 2^-64 of (|J| |C| |J|^T) of J C J^T for
//   the J given (twelve roundings in each sum); against the exact J and C of the
//   sample solutions (mpmath), within 6.0 units of their |J| |C| |J|^T, which
//   tests/orbit/state_jacobian_test.cpp holds to 16. Strongly correlated elements
//   make entries much smaller than that sum: their relative error is larger by as
//   much, as it is for the covariance's own rounding.
void StateCovariance(const StateJacobian& jacobian, const Matrix& covariance, Matrix& state_covariance,
                     std::int32_t& status);

// StateAndCovariance: what, inputs, outputs, status.
//   What: the state of the elements at `epoch` (StateFromElements) and its covariance
//   J C J^T (StateJacobianFromElements, then StateCovariance): the one way from a
//   solution's nominal elements and covariance to a state with its covariance.
//   Inputs: the elements, the epoch (Julian date TDB), gm (au^3/d^2), the frame; the
//   covariance C, n x n with n from 6 to 9, in the varied parameters' order.
//   Outputs: state and state_covariance (n x n, rows x y z vx vy vz and C's A rows),
//   only on success.
//   Status: 0 on success; -1 when one of the three refuses (see each). No I/O.
void StateAndCovariance(const ConicElements& elements, Real epoch, Real gm, ReferenceFrame frame,
                        const Matrix& covariance, CartesianState& state, Matrix& state_covariance,
                        std::int32_t& status);
