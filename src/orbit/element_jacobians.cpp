#include "orbit/element_jacobians.h"

#include <cmath>

#include "orbit/angles.h"
#include "orbit/conic_parts.h"
#include "orbit/exact_product.h"
#include "orbit/orbit_constants.h"
#include "orbit/universal_kepler.h"

namespace {

// Degrees reduced by whole turns to (-180, 180] (WholeTurnsOff, exact; the two
// end tests are exact too).
Real HalfTurnDegrees(Real degrees) {
  Real r = WholeTurnsOff(degrees);
  if (r > 180) r -= 360;
  if (r <= -180) r += 360;
  return r;
}

// Degrees reduced to [0, 360).
Real TurnDegrees(Real degrees) {
  Real r = HalfTurnDegrees(degrees);
  if (r < 0) r += 360;
  if (r >= 360) r -= 360;  // -tiny + 360 rounds to 360
  return r;
}

// The gradient of a quantity over the state (x, y, z, vx, vy, vz).
using Gradient = std::array<Real, kElementCount>;

Gradient Combine(Real a, const Gradient& x, Real b, const Gradient& y) {
  Gradient g;
  for (int k = 0; k < kElementCount; ++k) g[k] = a * x[k] + b * y[k];
  return g;
}

Gradient Scaled(Real a, const Gradient& x) {
  Gradient g;
  for (int k = 0; k < kElementCount; ++k) g[k] = a * x[k];
  return g;
}

// The Stumpff functions c0 to c5 of psi (orbit/universal_kepler.h has c0 to c3;
// the derivatives in e take c4 and c5 as well). For -9 <= psi <= 16 psi is divided
// by 4 until |psi| <= 1, the series are summed there (c2 and c3 by StumpffFunctions;
// c4 = sum (-psi)^j / (2j + 4)!, c5 = sum (-psi)^j / (2j + 5)! to j = 8, the first
// term left out below 2^-65 of the sum) and the six are quadrupled back together:
//   c4(4y) = c3 (1 + c1) / 8,  c5(4y) = (c4 + c5 + c2/6 - y c2 c5) / 16,
// from c_k = 1/k! - psi c_{k+2} and StumpffFunctions's own steps for c0 to c3; every
// term is positive there but the small y c2 c5, so nothing cancels. Beyond, c4 = (1/2
// - c2)/psi and c5 = (1/6 - c3)/psi, which lose at most 2 bits there.
struct StumpffToC5 {
  Real c0, c1, c2, c3, c4, c5;
};

StumpffToC5 StumpffFunctionsToC5(Real psi) {
  if (psi < -9 || psi > 16) {
    const StumpffValues s = StumpffFunctions(psi);
    return {s.c0, s.c1, s.c2, s.c3, (Real(0.5) - s.c2) / psi, (1 / Real(6) - s.c3) / psi};
  }
  int quarterings = 0;
  Real y = psi;
  while (y > 1 || y < -1) {
    y /= 4;  // exact
    ++quarterings;
  }
  const StumpffValues s = StumpffFunctions(y);
  const Real* a2 = kStumpffSeries.c2;  // 1/(2j+2)!: c4's coefficients from j = 1 on
  const Real* a3 = kStumpffSeries.c3;  // 1/(2j+3)!: c5's
  Real c4 = 0, c5 = 0;
  for (int j = kStumpffSeriesTerms - 1; j >= 1; --j) {
    c4 = a2[j] - y * c4;
    c5 = a3[j] - y * c5;
  }
  StumpffToC5 c{s.c0, s.c1, s.c2, s.c3, c4, c5};
  for (; quarterings > 0; --quarterings) {
    StumpffToC5 next;
    next.c0 = 2 * c.c0 * c.c0 - 1;
    next.c1 = c.c0 * c.c1;
    next.c2 = c.c1 * c.c1 / 2;
    next.c3 = (c.c2 + c.c0 * c.c3) / 4;
    next.c4 = c.c3 * (1 + c.c1) / 8;
    next.c5 = (c.c4 + c.c5 + c.c2 / 6 - y * c.c2 * c.c5) / 16;
    c = next;
    y *= 4;
  }
  return c;
}

}  // namespace

void CometaryFromKeplerian(const KeplerianElements& kep, Real epoch, Real k, ConicElements& out,
                           ElementJacobian& jacobian, std::int32_t& status) {
  status = -1;
  if (!AllFinite({kep.a, kep.e, kep.i, kep.node, kep.w, kep.m, epoch, k})) return;
  if (!(kep.a > 0) || !(kep.e >= 0) || !(kep.e < 1) || !(k > 0)) return;
  const Real a = kep.a, e = kep.e;
  const Real m_rad = HalfTurnDegrees(kep.m) * kRadiansPerDegree;
  const Real root_a = std::sqrt(a);
  const Real a15 = a * root_a;  // a^1.5
  ConicElements el;
  el.e = e;
  el.q = a * (1 - e);
  el.tp = epoch - m_rad * a15 / k;
  el.node = kep.node;
  el.w = kep.w;
  el.i = kep.i;
  if (!AllFinite({el.q, el.tp})) return;

  ElementJacobian j{};
  // Columns a, e, i, node, w, M; rows e, q, tp, node, w, i.
  j[0][1] = 1;
  j[1][0] = 1 - e;
  j[1][1] = -a;
  j[2][0] = -(Real(1.5) * m_rad * root_a / k);
  j[2][5] = -(kRadiansPerDegree * a15 / k);
  j[3][3] = 1;
  j[4][4] = 1;
  j[5][2] = 1;
  out = el;
  jacobian = j;
  status = 0;
}

void KeplerianFromEquinoctial(const EquinoctialElements& equ, KeplerianElements& out, ElementJacobian& jacobian,
                              std::int32_t& status) {
  status = -1;
  if (!AllFinite({equ.a, equ.h, equ.k, equ.p, equ.q, equ.lambda})) return;
  const Real e = std::hypot(equ.h, equ.k);
  const Real s = std::hypot(equ.p, equ.q);  // tan(i/2)
  if (!(equ.a > 0) || !(e > 0) || !(e < 1) || !(s > 0)) return;
  const Real varpi = std::atan2(equ.h, equ.k) * kDegreesPerRadian;  // (-180, 180]
  const Real node = DegreesInTurn(std::atan2(equ.p, equ.q));
  KeplerianElements kep;
  kep.a = equ.a;
  kep.e = e;
  kep.i = 2 * std::atan(s) * kDegreesPerRadian;
  kep.node = node;
  kep.w = TurnDegrees(varpi - node);
  kep.m = TurnDegrees(equ.lambda - varpi);
  if (!AllFinite({kep.i, kep.w, kep.m})) return;

  // Columns a, h, k, p, q, lambda; rows a, e, i, node, w, M.
  constexpr Real d = kDegreesPerRadian;
  const Real e2 = e * e, s2 = s * s;
  const Real dvarpi_dh = d * equ.k / e2, dvarpi_dk = -(d * equ.h / e2);
  const Real dnode_dp = d * equ.q / s2, dnode_dq = -(d * equ.p / s2);
  const Real di_ds = 2 * d / (1 + s2);
  ElementJacobian j{};
  j[0][0] = 1;
  j[1][1] = equ.h / e;
  j[1][2] = equ.k / e;
  j[2][3] = di_ds * (equ.p / s);
  j[2][4] = di_ds * (equ.q / s);
  j[3][3] = dnode_dp;
  j[3][4] = dnode_dq;
  j[4][1] = dvarpi_dh;
  j[4][2] = dvarpi_dk;
  j[4][3] = -dnode_dp;
  j[4][4] = -dnode_dq;
  j[5][1] = -dvarpi_dh;
  j[5][2] = -dvarpi_dk;
  j[5][5] = 1;
  out = kep;
  jacobian = j;
  status = 0;
}

void CometaryFromCartesian(const CartesianState& state, Real epoch, Real gm, ConicElements& out,
                           ElementJacobian& jacobian, Real& since_perihelion, std::int32_t& status) {
  status = -1;
  ConicElements el;
  std::int32_t elements_status = -1;
  ElementsFromState(state, epoch, gm, ReferenceFrame::kEcliptic, el, elements_status);
  if (elements_status != 0) return;

  const Real x = state.x, y = state.y, z = state.z, vx = state.vx, vy = state.vy, vz = state.vz;
  const Real r = std::sqrt(x * x + y * y + z * z);
  const Real rv = x * vx + y * vy + z * vz;
  const Real v2 = vx * vx + vy * vy + vz * vz;
  const Real hx = y * vz - z * vy, hy = z * vx - x * vz, hz = x * vy - y * vx;
  const Real h2 = hx * hx + hy * hy + hz * hz;
  const Real h = std::sqrt(h2);
  const Real hp2 = hx * hx + hy * hy;
  const Real hp = std::sqrt(hp2);
  const Real ex = (vy * hz - vz * hy) / gm - x / r;
  const Real ey = (vz * hx - vx * hz) / gm - y / r;
  const Real ez = (vx * hy - vy * hx) / gm - z / r;
  const Real e = std::sqrt(ex * ex + ey * ey + ez * ez);
  // The degenerate orbits ElementsFromState decides so: no perihelion or no node.
  if (!(e > 0x1p-56L) || !(hp > 0x1p-56L * h)) return;
  const Real q = h2 / (gm * (1 + e));

  // dh = dr x v + r x dv; columns x, y, z, vx, vy, vz.
  const Gradient g_hx = {0, vz, -vy, 0, -z, y};
  const Gradient g_hy = {-vz, 0, vx, z, 0, -x};
  const Gradient g_hz = {vy, -vx, 0, -y, x, 0};
  // d(ev) = ((v.v I - v v^T) dr + (dv x h + r (v.dv) - (r.v) dv)) / GM - (dr/r - r (r.dr)/r^3).
  const Real pos[3] = {x, y, z}, vel[3] = {vx, vy, vz}, hv[3] = {hx, hy, hz};
  Gradient g_ev[3];
  for (int a = 0; a < 3; ++a) {
    for (int b = 0; b < 3; ++b) {
      const Real kronecker = a == b ? 1 : 0;
      g_ev[a][b] = ((v2 * kronecker - vel[a] * vel[b]) / gm) - (kronecker / r - pos[a] * pos[b] / (r * r * r));
      // (dv x h)_a = eps_abc dv_b h_c: the entry for dv_b is eps_abc h_c.
      const int c = 3 - a - b;
      Real cross = 0;
      if (a != b) cross = ((b == (a + 1) % 3) ? 1 : -1) * hv[c];
      g_ev[a][3 + b] = (cross + pos[a] * vel[b] - rv * kronecker) / gm;
    }
  }
  const Gradient g_e = Combine(1, Combine(ex / e, g_ev[0], ey / e, g_ev[1]), ez / e, g_ev[2]);
  const Gradient g_h2 = Combine(2, Combine(hx, g_hx, hy, g_hy), 2 * hz, g_hz);
  const Gradient g_q = Combine(1 / (gm * (1 + e)), g_h2, -(q / (1 + e)), g_e);

  constexpr Real d = kDegreesPerRadian;
  // i = atan2(hp, hz), node = atan2(hx, -hy).
  const Gradient g_hp = Combine(hx / hp, g_hx, hy / hp, g_hy);
  const Gradient g_i = Combine(d * hz / h2, g_hp, -(d * hp / h2), g_hz);
  const Gradient g_node = Combine(-(d * hy / hp2), g_hx, d * hx / hp2, g_hy);
  // w = atan2(B, A): A = ev . N with N = (-hy, hx, 0), B = ev . (h x N) / |h|,
  // h x N = (-hz hx, -hz hy, hp^2); A^2 + B^2 = e^2 hp^2.
  const Real big_a = ey * hx - ex * hy;
  const Real along = hx * ex + hy * ey;
  const Real big_bn = hp2 * ez - hz * along;
  const Real big_b = big_bn / h;
  const Gradient g_a = Combine(1, Combine(hx, g_ev[1], ey, g_hx), 1, Combine(-hy, g_ev[0], -ex, g_hy));
  const Gradient g_along = Combine(1, Combine(ex, g_hx, hx, g_ev[0]), 1, Combine(ey, g_hy, hy, g_ev[1]));
  const Gradient g_bn = Combine(1, Combine(hp2, g_ev[2], 2 * ez, Combine(hx, g_hx, hy, g_hy)), 1,
                                Combine(-along, g_hz, -hz, g_along));
  const Gradient g_h = Scaled(1 / (2 * h), g_h2);
  const Gradient g_b = Combine(1 / h, g_bn, -(big_bn / h2), g_h);
  const Real ab2 = big_a * big_a + big_b * big_b;
  const Gradient g_w = Combine(d * big_a / ab2, g_b, -(d * big_b / ab2), g_a);

  // tp = epoch - sqrt(q^3/GM) tau. The universal anomaly u of the state (orbit/
  // universal_kepler.h's scaling): s = e G1(u) and rho = e G2(u).
  const Real sqrt_gm_q = std::sqrt(gm * q);
  const Real s = rv / sqrt_gm_q;
  const Real rho = r / q - 1;
  const Real one_minus_e = 1 - e;
  Real u;
  if (e < 1) {
    const Real root = std::sqrt(one_minus_e);
    u = std::atan2(s * root, e - rho * one_minus_e) / root;  // E / sqrt(1 - e)
  } else if (e > 1) {
    const Real root = std::sqrt(e - 1);
    u = std::asinh(s * root / e) / root;  // H / sqrt(e - 1)
  } else {
    u = s;
  }
  const Real u2 = u * u;
  const StumpffToC5 c = StumpffFunctionsToC5(one_minus_e * u2);
  const Real g0 = c.c0, g1 = u * c.c1, g2 = u2 * c.c2, g3 = u2 * u * c.c3;
  const Real u3 = u2 * u;
  const Real dg1_de = u3 * (c.c2 - c.c3) / 2;
  const Real dg2_de = u3 * u * (c.c3 - 2 * c.c4) / 2;
  const Real dg3_de = u3 * u2 * (c.c4 - 3 * c.c5) / 2;
  const Real big_k = g1 + e * (g0 * dg1_de + one_minus_e * g1 * dg2_de);
  const Gradient g_r = {x / r, y / r, z / r, 0, 0, 0};
  const Gradient g_rv = {vx, vy, vz, x, y, z};
  const Gradient g_s = Combine(1 / sqrt_gm_q, g_rv, -(s / (2 * q)), g_q);
  const Gradient g_rho = Combine(1 / q, g_r, -(r / (q * q)), g_q);
  const Gradient g_u = Combine(1 / e, Combine(g0, g_s, one_minus_e * g1, g_rho), -(big_k / e), g_e);
  const Gradient g_tau = Combine(1 + e * g2, g_u, g3 + e * dg3_de, g_e);
  const Real tau = u + e * g3;
  const Real root_q_gm = std::sqrt(q / gm);
  const Gradient g_tp = Combine(-(q * root_q_gm), g_tau, -(Real(1.5) * tau * root_q_gm), g_q);

  ElementJacobian j;
  j[0] = g_e;
  j[1] = g_q;
  j[2] = g_tp;
  j[3] = g_node;
  j[4] = g_w;
  j[5] = g_i;
  for (const Gradient& row : j) {
    for (Real v : row)
      if (!std::isfinite(v)) return;
  }
  out = el;
  jacobian = j;
  since_perihelion = tau * (q * root_q_gm);
  status = 0;
}

ElementJacobian JacobianProduct(const ElementJacobian& a, const ElementJacobian& b) {
  ElementJacobian p{};
  for (int r = 0; r < kElementCount; ++r) {
    for (int c = 0; c < kElementCount; ++c) {
      Real sum = 0;
      for (int k = 0; k < kElementCount; ++k) sum += a[r][k] * b[k][c];
      p[r][c] = sum;
    }
  }
  return p;
}

std::vector<Real> TransformCovariance(const std::vector<Real>& j, int rows, const std::vector<Real>& c_hi,
                                      const std::vector<Real>& c_lo, int d) {
  const auto at = [](const std::vector<Real>& m, int columns, int r, int k) {
    return m[static_cast<std::size_t>(r) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(k)];
  };
  std::vector<Real> out(static_cast<std::size_t>(rows) * static_cast<std::size_t>(rows), Real(0));
  for (int r = 0; r < rows; ++r) {
    for (int col = r; col < rows; ++col) {
      // Neumaier's sum of the exact terms: sum + rest.
      Real sum = 0, rest = 0;
      const auto add = [&sum, &rest](Real term) {
        Real s, error;
        TwoSum(sum, term, s, error);
        sum = s;
        rest += error;
      };
      for (int k = 0; k < d; ++k) {
        const Real jr = at(j, d, r, k);
        if (jr == 0) continue;
        for (int l = 0; l < d; ++l) {
          const Real jc = at(j, d, col, l);
          if (jc == 0) continue;
          Real p_hi, p_lo, hi_hi, hi_lo, lo_hi, lo_lo;
          ExactProduct(jr, at(c_hi, d, k, l), p_hi, p_lo);
          ExactProduct(p_hi, jc, hi_hi, hi_lo);
          ExactProduct(p_lo, jc, lo_hi, lo_lo);
          add(hi_hi);
          add(hi_lo);
          add(lo_hi);
          add(lo_lo);
          add((jr * at(c_lo, d, k, l)) * jc);
        }
      }
      const Real value = sum + rest;
      out[static_cast<std::size_t>(r) * rows + static_cast<std::size_t>(col)] = value;
      out[static_cast<std::size_t>(col) * rows + static_cast<std::size_t>(r)] = value;
    }
  }
  return out;
}
