#include "orbit/conic.h"

#include <cmath>
#include <initializer_list>

#include "orbit/angles.h"
#include "orbit/conic_parts.h"
#include "orbit/exact_product.h"
#include "orbit/orbit_constants.h"
#include "orbit/universal_kepler.h"

namespace {

// Below this share of its scale a vector is rounding: the eccentricity vector of a
// circle, the in-plane part of an equatorial orbit's angular momentum.
constexpr Real kDegenerate = 0x1p-56L;

// a b - c d, with an error of about one rounding of the result however much the two
// products cancel (the angular momentum of a state far out on a hyperbola, nearly
// radial, is a millionth of |r| |v|).
Real DifferenceOfProducts(Real a, Real b, Real c, Real d) {
  Real ab, ab_low, cd, cd_low;
  ExactProduct(a, b, ab, ab_low);
  ExactProduct(c, d, cd, cd_low);
  return (ab - cd) + (ab_low - cd_low);
}

}  // namespace

CartesianState EquatorialFromEcliptic(const CartesianState& s) {
  CartesianState out;
  out.x = s.x;
  out.y = kCosObliquityJ2000 * s.y - kSinObliquityJ2000 * s.z;
  out.z = kSinObliquityJ2000 * s.y + kCosObliquityJ2000 * s.z;
  out.vx = s.vx;
  out.vy = kCosObliquityJ2000 * s.vy - kSinObliquityJ2000 * s.vz;
  out.vz = kSinObliquityJ2000 * s.vy + kCosObliquityJ2000 * s.vz;
  return out;
}

CartesianState EclipticFromEquatorial(const CartesianState& s) {
  CartesianState out;
  out.x = s.x;
  out.y = kCosObliquityJ2000 * s.y + kSinObliquityJ2000 * s.z;
  out.z = -kSinObliquityJ2000 * s.y + kCosObliquityJ2000 * s.z;
  out.vx = s.vx;
  out.vy = kCosObliquityJ2000 * s.vy + kSinObliquityJ2000 * s.vz;
  out.vz = -kSinObliquityJ2000 * s.vy + kCosObliquityJ2000 * s.vz;
  return out;
}

bool AllFinite(std::initializer_list<Real> values) {
  for (Real v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

Real ReducedMeanAnomaly(Real m) {
  const Real r = std::remainder(m, kTwoPi);
  if (!(std::fabs(m) < 0x1p62L)) return r;  // no digit of M is left below a turn there
  const Real turns = NearestInteger((m - r) / kTwoPi);
  return r - turns * kTwoPiLow;
}

bool ConicTimeOf(const ConicElements& el, Real epoch, Real gm, ConicTime& time) {
  if (!AllFinite({el.e, el.q, el.tp, el.node, el.w, el.i, epoch, gm})) return false;
  if (!(el.q > 0) || !(el.e >= 0) || !(gm > 0)) return false;
  const Real e = el.e, q = el.q;

  // The time since perihelion in units of the perihelion's angular rate.
  // GM / q^3 beyond the Reals' range gives no state: a rate of 0 would keep the body
  // at perihelion, an infinite one makes tau, and so the state, not a number.
  const Real rate = std::sqrt(gm / (q * q * q));
  if (rate == 0) return false;
  const Real elapsed = epoch - el.tp;
  const Real unreduced = rate * elapsed;
  Real tau = unreduced;
  const Real one_minus_e = 1 - e;
  if (e < 1) {
    const Real m_per_tau = one_minus_e * std::sqrt(one_minus_e);  // (1 - e)^1.5
    const Real m = m_per_tau * tau;
    if (std::fabs(m) > kPi) tau = ReducedMeanAnomaly(m) / m_per_tau;
  }
  time.rate = rate;
  time.elapsed = elapsed;
  time.unreduced = unreduced;
  time.tau = tau;
  return true;
}

PlaneState PlaneStateOf(Real e, Real q, Real gm, const UniversalValues& g) {
  PlaneState p;
  p.r = q * (1 + e * g.g2);
  p.x = q * (1 - g.g2);
  p.y = q * std::sqrt(1 + e) * g.g1;
  p.vx = -std::sqrt(gm * q) * g.g1 / p.r;
  p.vy = std::sqrt(gm * q * (1 + e)) * g.g0 / p.r;
  return p;
}

OrbitAxes OrbitAxesOf(const ConicElements& el) {
  Real sin_node, cos_node, sin_w, cos_w, sin_i, cos_i;
  SinCosDegrees(el.node, sin_node, cos_node);
  SinCosDegrees(el.w, sin_w, cos_w);
  SinCosDegrees(el.i, sin_i, cos_i);
  OrbitAxes a;
  a.px = cos_node * cos_w - sin_node * sin_w * cos_i;
  a.py = sin_node * cos_w + cos_node * sin_w * cos_i;
  a.pz = sin_w * sin_i;
  a.qx = -cos_node * sin_w - sin_node * cos_w * cos_i;
  a.qy = -sin_node * sin_w + cos_node * cos_w * cos_i;
  a.qz = cos_w * sin_i;
  a.sin_node = sin_node;
  a.cos_node = cos_node;
  return a;
}

CartesianState InEcliptic(const OrbitAxes& a, const PlaneState& p) {
  CartesianState out;
  out.x = p.x * a.px + p.y * a.qx;
  out.y = p.x * a.py + p.y * a.qy;
  out.z = p.x * a.pz + p.y * a.qz;
  out.vx = p.vx * a.px + p.vy * a.qx;
  out.vy = p.vx * a.py + p.vy * a.qy;
  out.vz = p.vx * a.pz + p.vy * a.qz;
  return out;
}

namespace {

// StateFromElements and its plain form: `fast` takes EllipticAnomaly for ellipses,
// otherwise UniversalAnomaly solves every conic.
void StateOfConic(const ConicElements& el, Real epoch, Real gm, ReferenceFrame frame, bool fast,
                  CartesianState& state, std::int32_t& status) {
  status = -1;
  ConicTime time;
  if (!ConicTimeOf(el, epoch, gm, time)) return;
  const Real e = el.e;

  int iterations = 0;
  UniversalValues g;
  if (fast && e < 1) {
    EllipticAnomaly(e, time.tau, iterations, g);
  } else {
    StumpffValues c;
    const Real u = UniversalAnomaly(e, time.tau, iterations, c);
    g = ValuesAt(u, c);
  }

  CartesianState out = InEcliptic(OrbitAxesOf(el), PlaneStateOf(e, el.q, gm, g));
  if (frame == ReferenceFrame::kEquatorial) out = EquatorialFromEcliptic(out);
  if (!AllFinite({out.x, out.y, out.z, out.vx, out.vy, out.vz})) return;
  state = out;
  status = 0;
}

}  // namespace

void StateFromElements(const ConicElements& elements, Real epoch, Real gm, ReferenceFrame frame, CartesianState& state,
                       std::int32_t& status) {
  StateOfConic(elements, epoch, gm, frame, true, state, status);
}

void StateFromElementsPlain(const ConicElements& elements, Real epoch, Real gm, ReferenceFrame frame,
                            CartesianState& state, std::int32_t& status) {
  StateOfConic(elements, epoch, gm, frame, false, state, status);
}

void ElementsFromState(const CartesianState& in, Real epoch, Real gm, ReferenceFrame frame, ConicElements& elements,
                       std::int32_t& status) {
  status = -1;
  if (!AllFinite({in.x, in.y, in.z, in.vx, in.vy, in.vz, epoch, gm}) || !(gm > 0)) return;
  const CartesianState s = frame == ReferenceFrame::kEquatorial ? EclipticFromEquatorial(in) : in;

  const Real r = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
  const Real hx = DifferenceOfProducts(s.y, s.vz, s.z, s.vy);
  const Real hy = DifferenceOfProducts(s.z, s.vx, s.x, s.vz);
  const Real hz = DifferenceOfProducts(s.x, s.vy, s.y, s.vx);
  const Real h2 = hx * hx + hy * hy + hz * hz;
  const Real h = std::sqrt(h2);
  if (!(r > 0) || !(h > 0)) return;

  // The eccentricity vector, v x h / GM - r / |r|: its two terms are at most about
  // 1 + e long, where the equal form ((v^2 - GM/r) r - (r.v) v) / GM subtracts terms
  // |r| |v|^2 / GM long, a million times e far out on a hyperbola.
  const Real rv = s.x * s.vx + s.y * s.vy + s.z * s.vz;
  const Real ex = (s.vy * hz - s.vz * hy) / gm - s.x / r;
  const Real ey = (s.vz * hx - s.vx * hz) / gm - s.y / r;
  const Real ez = (s.vx * hy - s.vy * hx) / gm - s.z / r;
  Real e = std::sqrt(ex * ex + ey * ey + ez * ez);

  // The node line N and M, 90 degrees ahead of it in the plane; the pole k = h/|h|.
  const Real kx = hx / h, ky = hy / h, kz = hz / h;
  const Real h_in_plane = std::sqrt(hx * hx + hy * hy);
  Real i, node, nx, ny;
  if (h_in_plane <= kDegenerate * h) {
    i = hz > 0 ? 0 : 180;
    node = 0;
    nx = 1;
    ny = 0;
  } else {
    i = std::atan2(h_in_plane, hz) * kDegreesPerRadian;
    node = DegreesInTurn(std::atan2(hx, -hy));
    nx = -hy / h_in_plane;
    ny = hx / h_in_plane;
  }
  // M = k x N, with N = (nx, ny, 0).
  const Real mx = -kz * ny, my = kz * nx, mz = kx * ny - ky * nx;

  // P = e_vec / e, and `in_plane`, the length of its part in the orbit's plane. The
  // exact eccentricity vector of any state lies in its plane; the computed one has a
  // part along the pole of the rounding's size (a few 2^-64), which is all of it on
  // a nearly circular orbit. So e is taken as the length of the part in the plane,
  // w from that part (its angle from N), and the position's coordinates along P and
  // Q = k x P, both shortened by in_plane, are measured against r in_plane. Where P's
  // part along the pole is below 2^-32.5 (e above about 1e-9) in_plane is 1 exactly
  // and nothing changes.
  Real px = 0, py = 0, pz = 0, in_plane = 1;
  if (e > 0) {
    px = ex / e;
    py = ey / e;
    pz = ez / e;
    const Real along_pole = px * kx + py * ky + pz * kz;
    in_plane = std::sqrt(std::fmax(Real(0), 1 - along_pole * along_pole));
    e *= in_plane;
  }

  // P towards perihelion, Q = k x P.
  Real w;
  if (e <= kDegenerate) {
    e = 0;
    w = 0;
    px = nx;
    py = ny;
    pz = 0;
    in_plane = 1;
  } else {
    w = DegreesInTurn(std::atan2(px * mx + py * my + pz * mz, px * nx + py * ny));
  }
  const Real qx = ky * pz - kz * py, qy = kz * px - kx * pz, qz = kx * py - ky * px;

  const Real q = h2 / (gm * (1 + e));

  // The true anomaly nu as W = tan(nu/2) / sqrt(1 + e), from the position in the plane
  // (y/(r + x) where x >= 0, (r - x)/y where x < 0: no cancellation); at aphelion W is
  // +infinity, nu = +pi.
  const Real xp = s.x * px + s.y * py + s.z * pz;
  const Real yp = s.x * qx + s.y * qy + s.z * qz;
  const Real r_along = r * in_plane;  // r itself but on a nearly circular orbit
  Real tan_half;
  if (xp >= 0) tan_half = yp / (r_along + xp);
  else tan_half = yp == 0 ? INFINITY : (r_along - xp) / yp;
  const Real big_w = tan_half / std::sqrt(1 + e);

  // The universal anomaly: u = E / sqrt(1 - e) with tan(E/2) = sqrt(1 - e) W, u = H /
  // sqrt(e - 1) with tanh(H/2) = sqrt(e - 1) W, u = 2W on the parabola.
  const Real one_minus_e = 1 - e;
  Real u;
  if (e < 1) {
    const Real root = std::sqrt(one_minus_e);
    u = 2 * std::atan(root * big_w) / root;
  } else if (e > 1) {
    const Real root = std::sqrt(e - 1);
    const Real z = root * big_w;
    if (std::fabs(z) < 0.5L) {
      u = 2 * std::atanh(z) / root;
    } else {
      // Far out on the branch tanh(H/2) comes close to 1: H from e sinh H = r.v /
      // sqrt(GM |a|) instead, |a| = q / (e - 1).
      u = std::asinh(rv / (e * std::sqrt(gm * q / (e - 1)))) / root;
    }
  } else {
    u = 2 * big_w;
  }
  const Real u2 = u * u;
  const StumpffValues c = StumpffFunctions(one_minus_e * u2);
  const Real tau = u + e * u2 * u * c.c3;
  const Real rate = std::sqrt(gm / (q * q * q));
  const Real tp = epoch - tau / rate;

  if (!AllFinite({e, q, tp, node, w, i})) return;
  elements.e = e;
  elements.q = q;
  elements.tp = tp;
  elements.node = node;
  elements.w = w;
  elements.i = i;
  status = 0;
}
