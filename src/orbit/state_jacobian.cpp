#include "orbit/state_jacobian.h"

#include <cmath>

#include "orbit/conic_parts.h"
#include "orbit/orbit_constants.h"
#include "orbit/universal_kepler.h"

static_assert(static_cast<int>(VariedParameter::kE) == 0 && static_cast<int>(VariedParameter::kQ) == 1 &&
                  static_cast<int>(VariedParameter::kTp) == 2 && static_cast<int>(VariedParameter::kNode) == 3 &&
                  static_cast<int>(VariedParameter::kW) == 4 && static_cast<int>(VariedParameter::kI) == 5,
              "the Jacobian's columns are the covariance's first six parameters, in its order");

namespace {

// c4 and c5 of psi, the Stumpff functions after c3: c4 = (1/2 - c2) / psi and
// c5 = (1/6 - c3) / psi, 1/24 and 1/120 at psi = 0. For |psi| <= 10 (every reduced
// ellipse, psi <= pi^2, and the hyperbolas near perihelion) their series, sixteen
// terms each (the first one dropped is below 2^-80 of the sum), each term from the
// one before and summed from the smallest, so c4 and c5 keep their relative
// accuracy; beyond, the closed forms with StumpffFunctions' c2 and c3, whose
// differences there lose under 1.5 bits (c2 < 0.2 or c2 > 1.08, c3 < 0.11 or c3 > 0.27).
void StumpffAfterC3(Real psi, const StumpffValues& c, Real& c4, Real& c5) {
  if (std::fabs(psi) > 10) {
    c4 = (0.5L - c.c2) / psi;
    c5 = (kStumpffSeries.c3[0] - c.c3) / psi;
    return;
  }
  constexpr int kTerms = 16;
  Real t4[kTerms], t5[kTerms];
  t4[0] = kStumpffSeries.c2[1];  // 1/4!
  t5[0] = kStumpffSeries.c3[1];  // 1/5!
  const Real z = -psi;
  for (int j = 1; j < kTerms; ++j) {
    t4[j] = t4[j - 1] * z / ((2 * j + 3) * (2 * j + 4));
    t5[j] = t5[j - 1] * z / ((2 * j + 4) * (2 * j + 5));
  }
  Real s4 = 0, s5 = 0;
  for (int j = kTerms - 1; j >= 0; --j) {
    s4 += t4[j];
    s5 += t5[j];
  }
  c4 = s4;
  c5 = s5;
}

CartesianState Scaled(const CartesianState& s, Real f) {
  return {s.x * f, s.y * f, s.z * f, s.vx * f, s.vy * f, s.vz * f};
}

CartesianState Sum(const CartesianState& a, const CartesianState& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z, a.vx + b.vx, a.vy + b.vy, a.vz + b.vz};
}

Real Component(const CartesianState& s, int k) {
  switch (k) {
    case 0: return s.x;
    case 1: return s.y;
    case 2: return s.z;
    case 3: return s.vx;
    case 4: return s.vy;
    default: return s.vz;
  }
}

bool Finite(const CartesianState& s) { return AllFinite({s.x, s.y, s.z, s.vx, s.vy, s.vz}); }

}  // namespace

void StateJacobianFromElements(const ConicElements& el, Real epoch, Real gm, ReferenceFrame frame,
                               StateJacobian& jacobian, std::int32_t& status) {
  status = -1;
  ConicTime time;
  if (!ConicTimeOf(el, epoch, gm, time)) return;
  const Real e = el.e, q = el.q, alpha = 1 - e;

  int iterations = 0;
  StumpffValues c;
  const Real u = UniversalAnomaly(e, time.tau, iterations, c);
  const UniversalValues g = ValuesAt(u, c);
  const PlaneState p = PlaneStateOf(e, q, gm, g);
  const OrbitAxes axes = OrbitAxesOf(el);
  const CartesianState s = InEcliptic(axes, p);

  // d/dt of the state: (v, a), a = -GM r / |r|^3.
  const Real pull = gm / (p.r * p.r * p.r);
  const CartesianState rate_of_change{s.vx, s.vy, s.vz, -pull * s.x, -pull * s.y, -pull * s.z};

  StateJacobian j;
  j.column[static_cast<int>(VariedParameter::kTp)] = Scaled(rate_of_change, -1);

  // q: the conic scaled by q at a fixed time since perihelion, t - tp.
  const Real three_halves_elapsed = 1.5L * time.elapsed;
  j.column[static_cast<int>(VariedParameter::kQ)] = {
      (s.x - three_halves_elapsed * s.vx) / q,          (s.y - three_halves_elapsed * s.vy) / q,
      (s.z - three_halves_elapsed * s.vz) / q,          (-0.5L * s.vx + three_halves_elapsed * pull * s.x) / q,
      (-0.5L * s.vy + three_halves_elapsed * pull * s.y) / q, (-0.5L * s.vz + three_halves_elapsed * pull * s.z) / q};

  // node: about the ecliptic pole; w: about the orbit's pole (P turns towards Q);
  // i: about the node line N = (cos node, sin node, 0). Per degree.
  const Real d = kRadiansPerDegree;
  j.column[static_cast<int>(VariedParameter::kNode)] = {-d * s.y, d * s.x, 0, -d * s.vy, d * s.vx, 0};
  const PlaneState turned{p.r, -p.y, p.x, -p.vy, p.vx};  // the plane state a quarter turn on
  j.column[static_cast<int>(VariedParameter::kW)] = Scaled(InEcliptic(axes, turned), d);
  const Real sn = axes.sin_node, cn = axes.cos_node;
  j.column[static_cast<int>(VariedParameter::kI)] = {
      d * (sn * s.z),           d * (-cn * s.z),          d * (cn * s.y - sn * s.x),
      d * (sn * s.vz),          d * (-cn * s.vz),         d * (cn * s.vy - sn * s.vx)};

  // e, at fixed q and tau. Kepler's equation tau = u + e G3(u, 1 - e) gives du/de;
  // the G functions depend on e also at fixed u: dGk/de|u = u^(k+2) (c(k+1) -
  // k c(k+2)) / 2 for k = 0..3 (Gk = u^k ck(psi), ck's derivative in psi is
  // (k c(k+2) - c(k+1)) / 2, and dpsi/de = -u^2), which is u G1 / 2 for k = 0.
  Real c4, c5;
  StumpffAfterC3(alpha * u * u, c, c4, c5);
  const Real u2 = u * u, u3 = u2 * u;
  const Real g3 = u3 * c.c3;
  const Real g0_e = u * g.g1 / 2;
  const Real g1_e = u3 * (c.c2 - c.c3) / 2;
  const Real g2_e = u2 * u2 * (c.c3 - 2 * c4) / 2;
  const Real g3_e = u3 * u2 * (c4 - 3 * c5) / 2;
  const Real r_per_q = 1 + e * g.g2;
  const Real du = -(g3 + e * g3_e) / r_per_q;
  const Real dg0 = g0_e - alpha * g.g1 * du;  // dG0/du = -(1 - e) G1
  const Real dg1 = g1_e + g.g0 * du;          // dG1/du = G0
  const Real dg2 = g2_e + g.g1 * du;          // dG2/du = G1
  const Real dr = q * (g.g2 + e * dg2);
  const Real root = std::sqrt(1 + e);
  const Real k = std::sqrt(gm * q);
  PlaneState de;
  de.x = -q * dg2;
  de.y = q * (g.g1 / (2 * root) + root * dg1);
  de.vx = -k * (dg1 - g.g1 * dr / p.r) / p.r;
  de.vy = k * (g.g0 / (2 * root) + root * (dg0 - g.g0 * dr / p.r)) / p.r;
  CartesianState column_e = InEcliptic(axes, de);
  if (time.tau != time.unreduced) {
    // The turns taken off tau last one period each, 2 pi (1 - e)^-1.5 in tau, which
    // grows with e: d tau_reduced/de = -1.5 (tau - tau_reduced) / (1 - e).
    const Real turns_days = (time.unreduced - time.tau) / time.rate;
    column_e = Sum(column_e, Scaled(rate_of_change, -1.5L * turns_days / alpha));
  }
  j.column[static_cast<int>(VariedParameter::kE)] = column_e;

  for (CartesianState& column : j.column) {
    if (frame == ReferenceFrame::kEquatorial) column = EquatorialFromEcliptic(column);
    if (!Finite(column)) return;
  }
  jacobian = j;
  status = 0;
}

void StateCovariance(const StateJacobian& jacobian, const Matrix& covariance, Matrix& state_covariance,
                     std::int32_t& status) {
  status = -1;
  const int n = covariance.size();
  if (n < kOrbitalParameters || n > kMaxVariedParameters) return;
  constexpr int m = kOrbitalParameters;
  // J C for the state rows: t[a][l] = sum over k of J[a][k] C[k][l], l over all n.
  Real t[m][kMaxVariedParameters] = {};
  for (int a = 0; a < m; ++a) {
    for (int l = 0; l < n; ++l) {
      Real sum = 0;
      for (int k = 0; k < m; ++k) sum += Component(jacobian.column[k], a) * covariance(k + 1, l + 1);
      t[a][l] = sum;
    }
  }
  Matrix out(n);
  for (int a = 0; a < m; ++a) {
    for (int b = a; b < m; ++b) {
      Real sum = 0;
      for (int l = 0; l < m; ++l) sum += t[a][l] * Component(jacobian.column[l], b);
      out(a + 1, b + 1) = sum;
      out(b + 1, a + 1) = sum;
    }
    for (int l = m; l < n; ++l) {
      out(a + 1, l + 1) = t[a][l];
      out(l + 1, a + 1) = t[a][l];
    }
  }
  for (int a = m; a < n; ++a) {
    for (int b = m; b < n; ++b) out(a + 1, b + 1) = covariance(a + 1, b + 1);
  }
  for (int a = 1; a <= n; ++a) {
    for (int b = 1; b <= n; ++b) {
      if (!std::isfinite(out(a, b))) return;
    }
  }
  state_covariance = out;
  status = 0;
}

void StateAndCovariance(const ConicElements& elements, Real epoch, Real gm, ReferenceFrame frame,
                        const Matrix& covariance, CartesianState& state, Matrix& state_covariance,
                        std::int32_t& status) {
  CartesianState s;
  StateFromElements(elements, epoch, gm, frame, s, status);
  if (status != 0) return;
  StateJacobian jacobian;
  StateJacobianFromElements(elements, epoch, gm, frame, jacobian, status);
  if (status != 0) return;
  Matrix out;
  StateCovariance(jacobian, covariance, out, status);
  if (status != 0) return;
  state = s;
  state_covariance = out;
}
