// StateFromElements and ElementsFromState against the mpmath table of
// tests/data/orbit/conic_reference.txt (make_conic_reference.py: the classical
// equations of each kind of conic at 60 digits), in both frames; the round trip.
#include "orbit/conic.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "orbit/conic_reference.h"
#include "orbit/orbit_constants.h"

namespace {

constexpr Real kUnit = 0x1p-64L;  // a unit of the Real's last place, relative

// The accuracy promised: 1e-15 relative, plus what a relative rounding error of
// kTimeUnits units in the time since perihelion does (the rounding of the mean
// motion over |M| radians): |dt| |v| / |r| for the position, |dt| (GM/r^2) / |v|
// for the velocity.
constexpr Real kPromised = 1e-15L;
constexpr Real kTimeUnits = 16;
// What this implementation achieves beyond that allowance, so a loss of a few bits
// (a double constant, a cancelling formula) fails although 1e-15 would hold:
// kAchievedUnits units of 2^-64.
constexpr Real kAchievedUnits = 64;

struct Allowance {
  Real position, velocity;
};

Allowance TimeAllowance(const ReferenceConic& c, const CartesianState& exact) {
  const Real dt = std::fabs(c.epoch - c.elements.tp);
  const Real r = PositionNorm(exact), v = VelocityNorm(exact);
  return {kTimeUnits * kUnit * dt * v / r, kTimeUnits * kUnit * dt * (c.gm / (r * r)) / v};
}

struct Worst {
  Real position = 0, velocity = 0;  // beyond the allowance, in units of 2^-64
  Real raw_position = 0, raw_velocity = 0;
  std::string position_row, velocity_row;
  int rows = 0;
};

// Every row of the table, in both frames: position and velocity within 1e-15
// relative plus the time allowance, and within 64 units of 2^-64 plus it.
TEST(StateFromElements, MatchesTheHighPrecisionTable) {
  const auto& table = TheConicReference();
  ASSERT_GT(table.conics.size(), 300u);
  std::map<std::string, Worst> worst;
  for (const ReferenceConic& c : table.conics) {
    SCOPED_TRACE(c.name);
    for (ReferenceFrame frame : {ReferenceFrame::kEcliptic, ReferenceFrame::kEquatorial}) {
      const CartesianState& exact = frame == ReferenceFrame::kEcliptic ? c.ecliptic : c.equatorial;
      CartesianState got;
      std::int32_t status = 99;
      StateFromElements(c.elements, c.epoch, c.gm, frame, got, status);
      ASSERT_EQ(status, 0);
      const Allowance allowance = TimeAllowance(c, exact);
      const Real position = PositionError(got, exact), velocity = VelocityError(got, exact);
      EXPECT_LE(position, kPromised + allowance.position) << "position";
      EXPECT_LE(velocity, kPromised + allowance.velocity) << "velocity";
      EXPECT_LE(position, kAchievedUnits * kUnit + allowance.position) << "position, in units of 2^-64: "
                                                                      << static_cast<double>(position / kUnit);
      EXPECT_LE(velocity, kAchievedUnits * kUnit + allowance.velocity) << "velocity, in units of 2^-64: "
                                                                      << static_cast<double>(velocity / kUnit);
      Worst& w = worst[c.kind];
      ++w.rows;
      const Real p_beyond = std::max(Real(0), position - allowance.position) / kUnit;
      const Real v_beyond = std::max(Real(0), velocity - allowance.velocity) / kUnit;
      if (p_beyond >= w.position) w.position = p_beyond, w.position_row = c.name;
      if (v_beyond >= w.velocity) w.velocity = v_beyond, w.velocity_row = c.name;
      w.raw_position = std::max(w.raw_position, position);
      w.raw_velocity = std::max(w.raw_velocity, velocity);
    }
  }
  std::printf("worst relative errors beyond the time allowance, in units of 2^-64 (raw, with it):\n");
  for (const auto& [kind, w] : worst) {
    std::printf("  %-15s %3d states: position %5.1f (%.2Le, %s), velocity %5.1f (%.2Le, %s)\n", kind.c_str(), w.rows,
                static_cast<double>(w.position), w.raw_position, w.position_row.c_str(),
                static_cast<double>(w.velocity), w.raw_velocity, w.velocity_row.c_str());
  }
}

Real AngleError(Real got, Real expected) {
  Real d = std::fmod(std::fabs(got - expected), Real(360));
  return std::min(d, 360 - d);
}

// The elements as ElementsFromState gives them: an inclination of 270 or -90
// degrees is 90 with the node and w half a turn on.
ConicElements Canonical(ConicElements el) {
  const Real i = std::remainder(el.i, Real(360));
  el.i = i < 0 ? -i : i;
  if (i < 0) {
    el.node += 180;
    el.w += 180;
  }
  return el;
}

// Rows near a degenerate orbit, whose node or w the state fixes only to about
// 2^-64 / e or 2^-64 / sin i: the round trip of the state holds for them instead.
bool NearDegenerate(const ConicElements& el) {
  const Real sin_i = std::fabs(std::sin(el.i * kRadiansPerDegree));
  return el.e < 1e-3L || sin_i < 1e-3L;
}

// How much the rounding of a state moves its elements: kappa = |r| |v| / |h| (1 on
// a circle, r/q-like far out on a hyperbola, where the state is nearly radial). The
// rounding of the state alone, 2^-64 relative, moves q, e, the angles (radians) and
// tp (in units of the time scale) by up to a few kappa 2^-64.
Real Conditioning(const CartesianState& s) {
  const Real hx = s.y * s.vz - s.z * s.vy, hy = s.z * s.vx - s.x * s.vz, hz = s.x * s.vy - s.y * s.vx;
  return PositionNorm(s) * VelocityNorm(s) / Norm3(hx, hy, hz);
}

// ElementsFromState(StateFromElements(x)) gives x back: q and e within 1e-15
// relative, the angles within 1e-12 degrees, tp the perihelion of the passage with
// M in (-pi, pi] within 1e-15 of |t - tp| + r/v (plus the unit of the Julian
// date), each beyond the conditioning allowance of 16 kappa 2^-64.
TEST(ElementsFromState, RoundTrip) {
  int checked = 0;
  Real worst_q = 0, worst_e = 0, worst_angle = 0, worst_tp = 0, worst_kappa = 0;
  Real well_q = 0, well_e = 0, well_angle = 0;  // the states with kappa <= 100
  for (const ReferenceConic& c : TheConicReference().conics) {
    if (NearDegenerate(c.elements)) continue;
    SCOPED_TRACE(c.name);
    const ConicElements x = Canonical(c.elements);
    for (ReferenceFrame frame : {ReferenceFrame::kEcliptic, ReferenceFrame::kEquatorial}) {
      CartesianState state;
      std::int32_t status = 99;
      StateFromElements(c.elements, c.epoch, c.gm, frame, state, status);
      ASSERT_EQ(status, 0);
      ConicElements back;
      ElementsFromState(state, c.epoch, c.gm, frame, back, status);
      ASSERT_EQ(status, 0);
      const Real kappa = Conditioning(state);
      const Real allowance = 16 * kappa * kUnit;
      const Real q_error = std::fabs(back.q - x.q) / x.q;
      const Real e_error = std::fabs(back.e - x.e) / x.e;
      EXPECT_LE(q_error, 1e-15L + allowance) << "q";
      EXPECT_LE(e_error, 1e-15L + allowance) << "e";
      const Real angle_allowance = 1e-12L + allowance * kDegreesPerRadian;
      EXPECT_LE(AngleError(back.node, x.node), angle_allowance) << "node";
      EXPECT_LE(AngleError(back.w, x.w), angle_allowance) << "w";
      EXPECT_LE(AngleError(back.i, x.i), angle_allowance) << "i";
      EXPECT_GE(back.i, 0);
      EXPECT_LE(back.i, 180);
      EXPECT_GE(back.node, 0);
      EXPECT_LT(back.node, 360);
      EXPECT_GE(back.w, 0);
      EXPECT_LT(back.w, 360);
      const Real time_scale = std::fabs(c.epoch - c.tp_passage) + PositionNorm(state) / VelocityNorm(state);
      const Real tp_error = std::fabs(back.tp - c.tp_passage);
      EXPECT_LE(tp_error, (1e-15L + allowance) * time_scale + 0x1p-41L) << "tp";
      worst_q = std::max(worst_q, q_error);
      worst_e = std::max(worst_e, e_error);
      worst_angle = std::max({worst_angle, AngleError(back.node, x.node), AngleError(back.w, x.w),
                              AngleError(back.i, x.i)});
      if (kappa <= 100) {
        well_q = std::max(well_q, q_error);
        well_e = std::max(well_e, e_error);
        well_angle = std::max({well_angle, AngleError(back.node, x.node), AngleError(back.w, x.w),
                               AngleError(back.i, x.i)});
      }
      worst_tp = std::max(worst_tp, tp_error / time_scale);
      worst_kappa = std::max(worst_kappa, kappa);
      ++checked;
    }
  }
  EXPECT_GT(checked, 200);
  std::printf("round trip of %d states (kappa up to %.2Le): q %.2Le, e %.2Le relative; angles %.2Le degrees; "
              "tp %.2Le of the time scale\n",
              checked, worst_kappa, worst_q, worst_e, worst_angle, worst_tp);
  std::printf("  of them with kappa <= 100: q %.2Le, e %.2Le relative; angles %.2Le degrees\n", well_q, well_e,
              well_angle);
}

// ElementsFromState on states rounded to Reals, against the exact elements of those
// very states (mpmath): q and e within 1e-15 relative, the angles within 1e-12
// degrees, tp within 1e-15 of |t - tp| + r/v plus the unit of the Julian date. Here
// the state's rounding is no excuse: the table holds the elements of the rounded
// state, so the errors are the routine's own. The worst are printed per kind.
TEST(ElementsFromState, MatchesTheHighPrecisionTable) {
  const auto& inverses = TheConicReference().inverses;
  ASSERT_GT(inverses.size(), 150u);
  struct Worst {
    Real q = 0, e = 0, angle = 0, tp = 0;
    int rows = 0;
  };
  std::map<std::string, Worst> worst;
  for (const ReferenceInverse& c : inverses) {
    SCOPED_TRACE(c.name);
    ConicElements got;
    std::int32_t status = 99;
    ElementsFromState(c.ecliptic, c.epoch, c.gm, ReferenceFrame::kEcliptic, got, status);
    ASSERT_EQ(status, 0);
    const ConicElements& x = c.elements;
    const Real q_error = std::fabs(got.q - x.q) / x.q, e_error = std::fabs(got.e - x.e) / x.e;
    const Real angle = std::max({AngleError(got.node, x.node), AngleError(got.w, x.w), AngleError(got.i, x.i)});
    const Real time_scale = std::fabs(c.epoch - x.tp) + PositionNorm(c.ecliptic) / VelocityNorm(c.ecliptic);
    const Real tp_error = std::fabs(got.tp - x.tp);
    EXPECT_LE(q_error, 1e-15L) << "q";
    EXPECT_LE(e_error, 1e-15L) << "e";
    EXPECT_LE(angle, 1e-12L) << "node " << static_cast<double>(got.node) << " w " << static_cast<double>(got.w)
                             << " i " << static_cast<double>(got.i);
    EXPECT_LE(tp_error, 1e-15L * time_scale + 0x1p-41L) << "tp";
    // This implementation's own figures: a few units of 2^-64 (the angles in radians).
    EXPECT_LE(q_error, kAchievedUnits * kUnit) << "q in units: " << static_cast<double>(q_error / kUnit);
    EXPECT_LE(e_error, kAchievedUnits * kUnit) << "e in units: " << static_cast<double>(e_error / kUnit);
    Worst& w = worst[c.kind];
    ++w.rows;
    w.q = std::max(w.q, q_error / kUnit);
    w.e = std::max(w.e, e_error / kUnit);
    w.angle = std::max(w.angle, angle);
    w.tp = std::max(w.tp, std::max(Real(0), tp_error - 0x1p-41L) / time_scale);
  }
  std::printf("ElementsFromState, worst errors (q, e in units of 2^-64 relative; angles in degrees; tp beyond the "
              "date's unit, of the time scale):\n");
  for (const auto& [kind, w] : worst) {
    std::printf("  %-15s %3d states: q %5.1f, e %5.1f, angles %.2Le, tp %.2Le\n", kind.c_str(), w.rows,
                static_cast<double>(w.q), static_cast<double>(w.e), w.angle, w.tp);
  }
}

// StateFromElements(ElementsFromState(s)) gives s back for every row, the circular
// and equatorial ones too (whose elements follow the stated conventions), in both
// frames: within 1e-15 relative beyond the time allowance and the rounding of tp.
// (Not to a few units of 2^-64: far out on a near-parabolic orbit the state moves
// by 1e-16 for one unit in the last place of e, which a Real near 1 cannot hold
// closer.)
TEST(ElementsFromState, StateRoundTripForEveryRow) {
  Real worst_position = 0, worst_velocity = 0;
  for (const ReferenceConic& c : TheConicReference().conics) {
    SCOPED_TRACE(c.name);
    for (ReferenceFrame frame : {ReferenceFrame::kEcliptic, ReferenceFrame::kEquatorial}) {
      CartesianState state, again;
      ConicElements elements;
      std::int32_t status = 99;
      StateFromElements(c.elements, c.epoch, c.gm, frame, state, status);
      ASSERT_EQ(status, 0);
      ElementsFromState(state, c.epoch, c.gm, frame, elements, status);
      ASSERT_EQ(status, 0);
      StateFromElements(elements, c.epoch, c.gm, frame, again, status);
      ASSERT_EQ(status, 0);
      // tp is a Julian date: its own rounding, half a unit of its last place (about
      // 1e-13 d), moves the state by that much time, 2e-12 of it for q = 0.01 au.
      const Real time = kTimeUnits * kUnit * std::fabs(c.epoch - elements.tp) +
                        std::ldexp(Real(1), std::ilogb(elements.tp) - 63);
      const Real r = PositionNorm(state), v = VelocityNorm(state);
      const Real position_allowance = time * v / r;
      const Real velocity_allowance = time * (c.gm / (r * r)) / v;
      const Real position = PositionError(again, state), velocity = VelocityError(again, state);
      EXPECT_LE(position, kPromised + position_allowance) << "position";
      EXPECT_LE(velocity, kPromised + velocity_allowance) << "velocity";
      worst_position = std::max(worst_position, std::max(Real(0), position - position_allowance) / kUnit);
      worst_velocity = std::max(worst_velocity, std::max(Real(0), velocity - velocity_allowance) / kUnit);
    }
  }
  std::printf("state round trip: position %.1f, velocity %.1f units of 2^-64 beyond the allowances\n",
              static_cast<double>(worst_position), static_cast<double>(worst_velocity));
}

// 20,000 nearly circular orbits of every orientation (e from 1e-19 to 1e-6 on a
// log scale and 0, any node and w, i over the sphere and at 0, 180 and within
// 1e-9 degrees of them, both frames, q from 0.1 to 50 au): the state comes back
// from its elements within kAchievedUnits units of 2^-64 (and e itself where e is
// taken as 0, at most 2^-56). The epoch is near 0 so that the rounding of the new
// tp (up to half a period away) stays below a unit of the state. Guards the
// eccentricity vector's part along the pole, of the rounding's size: taken into
// P, it put w and the anomaly at odds by up to 1e-7 of the state (e near 1e-17)
// and 1e-15 still at e = 1e-13.
TEST(ElementsFromState, StateRoundTripNearlyCircular) {
  std::uint64_t x = 37;
  auto uniform = [&x] {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<Real>(x >> 11) * 0x1p-53L;
  };
  const Real special_i[] = {0, 180, 1e-9L, 180 - 1e-9L, 90};
  const Real epoch = 0.25L;
  Real worst = 0;
  for (int k = 0; k < 20000; ++k) {
    ConicElements el;
    el.e = k % 16 == 0 ? 0 : std::pow(10.0L, -19 + 13 * uniform());
    el.q = 0.1L + 50 * uniform();
    el.tp = epoch + 2 * (uniform() - 0.5L);
    el.node = 360 * uniform();
    el.w = 360 * uniform();
    el.i = k % 10 < 5 ? special_i[k % 10] : std::acos(1 - 2 * uniform()) * kDegreesPerRadian;
    const ReferenceFrame frame = k % 3 ? ReferenceFrame::kEcliptic : ReferenceFrame::kEquatorial;
    SCOPED_TRACE(::testing::Message() << "e " << static_cast<double>(el.e) << " i " << static_cast<double>(el.i)
                                      << " node " << static_cast<double>(el.node) << " w "
                                      << static_cast<double>(el.w));
    CartesianState state, again;
    ConicElements back;
    std::int32_t status = 99;
    StateFromElements(el, epoch, kGmSun, frame, state, status);
    ASSERT_EQ(status, 0);
    ElementsFromState(state, epoch, kGmSun, frame, back, status);
    ASSERT_EQ(status, 0);
    StateFromElements(back, epoch, kGmSun, frame, again, status);
    ASSERT_EQ(status, 0);
    const Real dropped = back.e == 0 ? 2 * el.e : 0;  // e <= 2^-56 is taken as 0
    const Real error = std::max(PositionError(again, state), VelocityError(again, state));
    EXPECT_LE(error, kAchievedUnits * kUnit + dropped);
    worst = std::max(worst, (error - dropped) / kUnit);
  }
  std::printf("nearly circular orbits: worst state round trip %.1Lf units of 2^-64\n", worst);
}

// 20,000 orbits drawn over a wider range than the table (e from 0 to 50 with a tenth
// of them within 1e-6 of 1, q from 1e-3 to 1e3 au, |t - tp| up to 10^6 days, any
// angles, both frames): every one converts, and its state comes back from its
// elements within 1e-15 beyond the allowances (time, tp's rounding, and the units
// of e and q). A region where the solver stalls or
// a branch of the inverse misfires shows here.
TEST(ElementsFromState, StateRoundTripOverRandomOrbits) {
  std::uint64_t x = 2024;
  auto uniform = [&x] {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<Real>(x >> 11) * 0x1p-53L;
  };
  Real worst = 0;
  for (int k = 0; k < 20000; ++k) {
    ConicElements el;
    const Real pick = uniform();
    el.e = pick < 0.1L ? 1 + (uniform() - 0.5L) * 2e-6L : pick < 0.7L ? uniform() : 1 + 49 * uniform();
    el.q = std::pow(10.0L, -3 + 6 * uniform());
    el.tp = 2451545 + 2e6L * (uniform() - 0.5L);
    el.node = 720 * uniform() - 360;
    el.w = 720 * uniform() - 360;
    el.i = 180 * uniform();
    const Real epoch = 2451545;
    const Real gm = k % 2 ? kGmSun : 1;
    const ReferenceFrame frame = k % 3 ? ReferenceFrame::kEcliptic : ReferenceFrame::kEquatorial;
    SCOPED_TRACE(::testing::Message() << "e " << static_cast<double>(el.e) << " q " << static_cast<double>(el.q)
                                      << " dt " << static_cast<double>(epoch - el.tp));
    CartesianState state, again;
    ConicElements back;
    std::int32_t status = 99;
    StateFromElements(el, epoch, gm, frame, state, status);
    ASSERT_EQ(status, 0);
    ElementsFromState(state, epoch, gm, frame, back, status);
    ASSERT_EQ(status, 0);
    StateFromElements(back, epoch, gm, frame, again, status);
    ASSERT_EQ(status, 0);
    const Real time = kTimeUnits * kUnit * std::fabs(epoch - back.tp) + std::ldexp(Real(1), std::ilogb(back.tp) - 63);
    const Real r = PositionNorm(state), v = VelocityNorm(state);
    // What one unit in the last place of e and of q does to the state: far out on a
    // near-parabolic orbit (10^6 days, q = 0.002 au) it is 1e-15, and a Real cannot
    // hold e or q closer; 16 such units are allowed (the inverse's own error).
    CartesianState moved;
    ConicElements nudged = back;
    nudged.e = std::nextafter(back.e, Real(2) * back.e + 1);
    StateFromElements(nudged, epoch, gm, frame, moved, status);
    ASSERT_EQ(status, 0);
    Real unit_position = PositionError(moved, again), unit_velocity = VelocityError(moved, again);
    nudged = back;
    nudged.q = std::nextafter(back.q, Real(2) * back.q);
    StateFromElements(nudged, epoch, gm, frame, moved, status);
    ASSERT_EQ(status, 0);
    unit_position += PositionError(moved, again);
    unit_velocity += VelocityError(moved, again);
    const Real position_allowance = time * v / r + 16 * unit_position;
    const Real velocity_allowance = time * (gm / (r * r)) / v + 16 * unit_velocity;
    const Real position = PositionError(again, state), velocity = VelocityError(again, state);
    EXPECT_LE(position, kPromised + position_allowance);
    EXPECT_LE(velocity, kPromised + velocity_allowance);
    worst = std::max(worst, std::max(position - position_allowance, velocity - velocity_allowance));
  }
  std::printf("random orbits: worst state round trip %.2Le beyond the allowances\n", worst);
}

}  // namespace
