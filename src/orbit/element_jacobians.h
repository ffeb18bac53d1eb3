// Orbital elements of other kinds turned into the program's perihelion elements e,
// q, tp, node, w, i, each with the Jacobian of the conversion, and a covariance
// carried through a Jacobian: the import of OrbFit element files and of the Minor
// Planet Center's mpc_orb.json.
//
// Conventions: heliocentric J2000 ecliptic elements; angles in degrees (the angle
// rows and columns of every Jacobian too); times in days, tp and the epoch Julian
// dates; a, q in au. A Jacobian's row r and column c hold d out_r / d in_c, the
// rows in the order e, q, tp, node, w, i (the covariance's), the columns in the
// order of the input's own fields.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/real.h"
#include "orbit/conic.h"

inline constexpr int kElementCount = 6;
using ElementJacobian = std::array<std::array<Real, kElementCount>, kElementCount>;

// Keplerian elements: a (au, > 0), e (0 <= e < 1), i, node, w and the mean anomaly
// m at the epoch (degrees). The order of OrbFit's KEP line.
struct KeplerianElements {
  Real a = 0, e = 0, i = 0, node = 0, w = 0, m = 0;
};

// Equinoctial elements: a (au), h = e sin(varpi), k = e cos(varpi), p = tan(i/2)
// sin(node), q = tan(i/2) cos(node) and the mean longitude lambda = varpi + M
// (degrees), varpi = node + w. The order of OrbFit's EQU line.
struct EquinoctialElements {
  Real a = 0, h = 0, k = 0, p = 0, q = 0, lambda = 0;
};

// CometaryFromKeplerian: what, inputs, outputs, status.
//   What: e; q = a (1 - e); node, w, i as given; tp = epoch - M a^1.5 / k with M the
//   mean anomaly reduced by whole turns to (-180, 180] degrees and taken in radians
//   (mean motion n = k a^-1.5 rad/day), so tp is the perihelion passage nearest the
//   epoch (at aphelion, M = 180, the one before). The Jacobian over (a, e, i, node,
//   w, M): dq/da = 1 - e, dq/de = -a, dtp/da = -1.5 M sqrt(a) / k, dtp/dM =
//   -(pi/180) a^1.5 / k, ones for e, node, w, i.
//   Inputs: the elements, the epoch (JD), k (OrbFit's Gaussian constant, kGaussK).
//   Outputs: out and jacobian, only on success.
//   Status: 0; -1 when a value is not finite, a <= 0, e < 0, e >= 1 or k <= 0.
//   Accuracy: a few units of 2^-64 in each value and entry (a handful of rounded
//   operations, no cancellation; the reduction of M is exact).
void CometaryFromKeplerian(const KeplerianElements& kep, Real epoch, Real k, ConicElements& out,
                           ElementJacobian& jacobian, std::int32_t& status);

// KeplerianFromEquinoctial: what, inputs, outputs, status.
//   What: e = |(h, k)|, varpi = atan2(h, k), tan(i/2) = |(p, q)|, node = atan2(p, q),
//   w = varpi - node and M = lambda - varpi, node, w and M in [0, 360); a as given.
//   The Jacobian over (a, h, k, p, q, lambda), rows a, e, i, node, w, M (the
//   Keplerian order, for CometaryFromKeplerian's Jacobian to follow), with s =
//   tan(i/2) and D = 180/pi: de/dh = h/e, de/dk = k/e; dvarpi/dh = D k/e^2,
//   dvarpi/dk = -D h/e^2; di/dp = 2 D p / (s (1 + s^2)), di/dq = 2 D q / (s (1 + s^2));
//   dnode/dp = D q/s^2, dnode/dq = -D p/s^2; w and M by their differences.
//   Inputs: the elements. Outputs: out and jacobian, only on success.
//   Status: 0; -1 when a value is not finite, a <= 0, e = 0 (h = k = 0: no
//   perihelion, w and tp undefined), e >= 1, or tan(i/2) = 0 (p = q = 0: no node).
void KeplerianFromEquinoctial(const EquinoctialElements& equ, KeplerianElements& out, ElementJacobian& jacobian,
                              std::int32_t& status);

// CometaryFromCartesian: what, inputs, outputs, status, accuracy.
//   What: the elements of a J2000 ecliptic state by ElementsFromState (orbit/conic.h:
//   every conic, tp the passage nearest the epoch), and the Jacobian over (x, y, z,
//   vx, vy, vz) from the analytic derivatives: h = r x v, the eccentricity vector
//   v x h / GM - r/|r|, q = |h|^2 / (GM (1 + e)), i and node from h, w the angle from
//   the node to the eccentricity vector; and tp = epoch - sqrt(q^3/GM) tau with tau
//   = u + e u^3 c3((1 - e) u^2) in the universal variable u of orbit/universal_kepler.h,
//   whose differential comes from the two relations that tie u to the state, e G1(u)
//   = r.v / sqrt(GM q) and e G2(u) = |r|/q - 1 (G1 = u c1, G2 = u^2 c2): combined with
//   the weights G0 and (1 - e) G1 they give
//     e du = G0 ds + (1 - e) G1 drho - (G1 + e (G0 dG1/de + (1 - e) G1 dG2/de)) de,
//   where the partial derivatives in e at fixed u take the Stumpff functions c4 and c5
//   (dc_k/dpsi = -(c_{k+1} - k c_{k+2})/2). One form for every conic.
//   Inputs: the state, the epoch (JD), gm (au^3/d^2; OrbFit's k^2 for its files).
//   Outputs: out and jacobian, only on success; since_perihelion, the time from tp to
//   the epoch (days) before tp is rounded to a Julian date (a mean anomaly from it
//   keeps every digit: tp's own rounding is 2.4e-13 days).
//   Status: 0; -1 when ElementsFromState fails, or the orbit is circular (e below
//   2^-56: no perihelion) or equatorial (no node): the Jacobian has no finite form.
//   Accuracy: the entries within about 1e-17 relative of their exact values for the
//   given state away from those orbits (tests/import/provider_files_test.cpp against
//   mpmath's numerical derivatives at 60 digits).
void CometaryFromCartesian(const CartesianState& state, Real epoch, Real gm, ConicElements& out,
                           ElementJacobian& jacobian, Real& since_perihelion, std::int32_t& status);

// The product a b of two Jacobians (b's rows are a's columns).
ElementJacobian JacobianProduct(const ElementJacobian& a, const ElementJacobian& b);

// TransformCovariance: what, inputs, outputs, status.
//   What: C' = J C J^T for a rows-by-d J and a d-by-d symmetric C given as two parts,
//   C = c_hi + c_lo (each entry to about 128 bits: import/decimal_text.h's RealPair).
//   Each entry of C' is a sum of the d^2 terms J(r,k) C(k,l) J(c,l): with c_hi formed
//   exactly (Dekker's product, twice: four Reals), with c_lo as rounded products
//   (2^-64 of those), all added with compensation (Neumaier's sum), so that the
//   entry is the correctly rounded sum of the exact terms but for a few units of
//   2^-128 of the sum of their magnitudes.
//   Why: the entries of a converted covariance cancel (strongly correlated elements:
//   a and M, so that tp's variance is 1e-5 of the sum of its terms' magnitudes in
//   the real files). An error of C's entries is multiplied by that ratio F; an error
//   of J's entries only by about sqrt(F) (it moves C' along the direction whose
//   variance cancels). So C is carried to 128 bits, J in Reals.
//   C' is symmetric: the upper triangle is formed, the lower one copied from it.
//   Inputs: j (rows x d, row-major), c_hi and c_lo (d x d, row-major). Outputs: rows x
//   rows, row-major. Status: none.
std::vector<Real> TransformCovariance(const std::vector<Real>& j, int rows, const std::vector<Real>& c_hi,
                                      const std::vector<Real>& c_lo, int d);
