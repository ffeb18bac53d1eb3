// StateFromElements and ElementsFromState: the refused inputs, the conventions of
// the degenerate orbits, aphelion's passage, the frames, and the example.
#include "orbit/conic.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "orbit/orbit_constants.h"

namespace {

constexpr Real kNaN = std::numeric_limits<Real>::quiet_NaN();
constexpr Real kInf = std::numeric_limits<Real>::infinity();
constexpr Real kEpoch = 2460000.5L;
constexpr Real kKm = 149597870.7L;  // km per au

ConicElements Orbit(Real e, Real q, Real node, Real w, Real i, Real tp = kEpoch - 40) {
  ConicElements el;
  el.e = e;
  el.q = q;
  el.tp = tp;
  el.node = node;
  el.w = w;
  el.i = i;
  return el;
}

bool SameState(const CartesianState& a, const CartesianState& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.vx == b.vx && a.vy == b.vy && a.vz == b.vz;
}

// Each bad input is refused with -1 and leaves the state as it was; none of them
// may come back as a state of NaNs with status 0.
TEST(StateFromElements, RefusesInvalidInput) {
  struct Case {
    const char* name;
    ConicElements elements;
    Real epoch, gm;
  };
  const ConicElements good = Orbit(0.5L, 1, 10, 20, 30);
  auto with = [&](auto change) {
    ConicElements el = good;
    change(el);
    return el;
  };
  const Case cases[] = {
      {"e NaN", with([](ConicElements& el) { el.e = kNaN; }), kEpoch, kGmSun},
      {"e < 0", with([](ConicElements& el) { el.e = -1e-30L; }), kEpoch, kGmSun},
      {"q = 0", with([](ConicElements& el) { el.q = 0; }), kEpoch, kGmSun},
      {"q < 0", with([](ConicElements& el) { el.q = -1; }), kEpoch, kGmSun},
      {"q infinite", with([](ConicElements& el) { el.q = kInf; }), kEpoch, kGmSun},
      {"tp NaN", with([](ConicElements& el) { el.tp = kNaN; }), kEpoch, kGmSun},
      {"node infinite", with([](ConicElements& el) { el.node = kInf; }), kEpoch, kGmSun},
      {"w NaN", with([](ConicElements& el) { el.w = kNaN; }), kEpoch, kGmSun},
      {"i -infinite", with([](ConicElements& el) { el.i = -kInf; }), kEpoch, kGmSun},
      {"epoch NaN", good, kNaN, kGmSun},
      {"gm = 0", good, kEpoch, 0},
      {"gm < 0", good, kEpoch, -kGmSun},
      {"gm NaN", good, kEpoch, kNaN},
      // The state itself would not be finite: GM / q^3 overflows.
      {"state overflows", with([](ConicElements& el) { el.q = 1e-4000L; }), kEpoch, 1e4000L},
      // q^3 overflows, so the rate is 0: the body would seem to stay at perihelion.
      {"rate underflows", with([](ConicElements& el) { el.q = 1e2000L; }), kEpoch, kGmSun},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CartesianState state;
    state.x = 7;
    const CartesianState before = state;
    std::int32_t status = 99;
    StateFromElements(c.elements, c.epoch, c.gm, ReferenceFrame::kEcliptic, state, status);
    EXPECT_EQ(status, -1);
    EXPECT_TRUE(SameState(state, before));
  }
}

TEST(ElementsFromState, RefusesInvalidInput) {
  struct Case {
    const char* name;
    CartesianState state;
    Real gm;
  };
  const Case cases[] = {
      {"zero position", {0, 0, 0, 0.01L, 0, 0}, kGmSun},
      {"zero velocity", {1, 0, 0, 0, 0, 0}, kGmSun},
      {"radial velocity", {1, 2, 3, 0x1p-9L, 0x2p-9L, 0x3p-9L}, kGmSun},  // r x v exactly 0
      {"NaN", {1, 0, kNaN, 0, 0.017L, 0}, kGmSun},
      {"infinite velocity", {1, 0, 0, 0, kInf, 0}, kGmSun},
      {"gm = 0", {1, 0, 0, 0, 0.017L, 0}, 0},
      {"gm < 0", {1, 0, 0, 0, 0.017L, 0}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConicElements elements;
    elements.q = 5;
    std::int32_t status = 99;
    ElementsFromState(c.state, kEpoch, c.gm, ReferenceFrame::kEcliptic, elements, status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(elements.q, 5);
  }
}

// The degenerate orbits come back by the documented conventions, exactly: circular
// gives e = 0, w = 0 (perihelion at the node); equatorial gives node = 0 and i = 0
// or 180 (w from the x axis); on the ICRF axes an ecliptic-equatorial orbit is
// turned and back and still counts as equatorial. The state goes back to itself.
TEST(ElementsFromState, DegenerateOrbitsFollowTheConventions) {
  struct Case {
    const char* name;
    ConicElements elements;
    ReferenceFrame frame;
    Real e, node, w, i;  // expected exactly; NaN: not fixed by a convention
  };
  const Case cases[] = {
      {"circular, inclined", Orbit(0, 1, 70, 25, 30), ReferenceFrame::kEcliptic, 0, kNaN, 0, kNaN},
      {"circular, equatorial", Orbit(0, 1, 70, 25, 0), ReferenceFrame::kEcliptic, 0, 0, 0, 0},
      {"circular, retrograde equatorial", Orbit(0, 2, 70, 25, 180), ReferenceFrame::kEcliptic, 0, 0, 0, 180},
      {"elliptic, equatorial", Orbit(0.4L, 1, 70, 25, 0), ReferenceFrame::kEcliptic, kNaN, 0, kNaN, 0},
      {"elliptic, retrograde equatorial", Orbit(0.4L, 1, 70, 25, 180), ReferenceFrame::kEcliptic, kNaN, 0, kNaN,
       180},
      {"hyperbolic, equatorial, ICRF axes", Orbit(1.7L, 1, 70, 25, 0), ReferenceFrame::kEquatorial, kNaN, 0, kNaN, 0},
      {"circular, equatorial, ICRF axes", Orbit(0, 3, 70, 25, 0), ReferenceFrame::kEquatorial, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CartesianState state, again;
    ConicElements back;
    std::int32_t status = 99;
    StateFromElements(c.elements, kEpoch, kGmSun, c.frame, state, status);
    ASSERT_EQ(status, 0);
    ElementsFromState(state, kEpoch, kGmSun, c.frame, back, status);
    ASSERT_EQ(status, 0);
    if (!std::isnan(c.e)) {
      EXPECT_EQ(back.e, c.e);
    }
    if (!std::isnan(c.node)) {
      EXPECT_EQ(back.node, c.node);
    }
    if (!std::isnan(c.w)) {
      EXPECT_EQ(back.w, c.w);
    }
    if (!std::isnan(c.i)) {
      EXPECT_EQ(back.i, c.i);
    }
    // Equatorial, node 0: w is the perihelion's angle from the x axis in the direction
    // of motion: node + w for i = 0, w - node for i = 180.
    if (c.node == 0 && c.elements.e > 0) {
      const Real angle = c.i == 0 ? c.elements.node + c.elements.w : c.elements.w - c.elements.node;
      EXPECT_NEAR(static_cast<double>(back.w), static_cast<double>(std::fmod(angle + 720, Real(360))), 1e-13);
    }
    StateFromElements(back, kEpoch, kGmSun, c.frame, again, status);
    ASSERT_EQ(status, 0);
    // 1e-15, and the rounding of the new tp (half a unit of a Julian date's last
    // place, 1.2e-13 d) times the angular rate v/r.
    const Real r = std::hypot(state.x, state.y, state.z), v = std::hypot(state.vx, state.vy, state.vz);
    EXPECT_LE(std::hypot(again.x - state.x, again.y - state.y, again.z - state.z) / r,
              1e-15L + 0x1p-42L * v / r);
  }
}

// At aphelion exactly M = +pi: tp is the perihelion half a period before, not after
// ((-pi, pi] includes pi). A day before aphelion tp is the passage before, a day
// after it the next one.
TEST(ElementsFromState, AphelionBelongsToThePassageBefore) {
  const Real e = 0.5L, q = 1, a = q / (1 - e);
  const Real n = std::sqrt(kGmSun / (a * a * a));
  const Real half_period = kPi / n;
  // At aphelion: on the -x axis, moving along -y (w = 0, node = 0, i = 0).
  const Real r = a * (1 + e);
  const Real speed = std::sqrt(kGmSun * (1 - e) / (a * (1 + e)));
  const CartesianState at_aphelion{-r, 0, 0, 0, -speed, 0};
  ConicElements back;
  std::int32_t status = 99;
  ElementsFromState(at_aphelion, kEpoch, kGmSun, ReferenceFrame::kEcliptic, back, status);
  ASSERT_EQ(status, 0);
  EXPECT_NEAR(static_cast<double>(back.tp - (kEpoch - half_period)), 0, 1e-9);
  struct Case {
    Real days_from_aphelion;
    Real turns;  // the tp expected, in periods from the elements' tp
  };
  const Case cases[] = {{-1, 0}, {1, 1}};
  const ConicElements el = Orbit(e, q, 0, 0, 0, kEpoch);
  for (const Case& c : cases) {
    const Real epoch = kEpoch + half_period + c.days_from_aphelion;
    CartesianState state;
    StateFromElements(el, epoch, kGmSun, ReferenceFrame::kEcliptic, state, status);
    ASSERT_EQ(status, 0);
    ElementsFromState(state, epoch, kGmSun, ReferenceFrame::kEcliptic, back, status);
    ASSERT_EQ(status, 0);
    EXPECT_NEAR(static_cast<double>(back.tp - (kEpoch + c.turns * 2 * half_period)), 0, 1e-9);
  }
}

// The frames: the ICRF state is the ecliptic one turned about x by +84381.448";
// the ecliptic's north pole lies at declination 90 - 23.439291 degrees.
TEST(EquatorialFromEcliptic, TurnsAboutXByTheObliquity) {
  const CartesianState pole{0, 0, 1, 1, 0, 0};
  const CartesianState eq = EquatorialFromEcliptic(pole);
  EXPECT_EQ(eq.x, 0);
  EXPECT_EQ(eq.vx, 1);
  EXPECT_LE(std::fabs(std::atan2(-eq.y, eq.z) * kDegreesPerRadian - 84381.448L / 3600), 1e-17L);
  const CartesianState some{0.3L, -1.2L, 0.7L, 0.01L, 0.002L, -0.004L};
  const CartesianState back = EclipticFromEquatorial(EquatorialFromEcliptic(some));
  EXPECT_NEAR(static_cast<double>(back.y - some.y), 0, 1e-18);
  EXPECT_NEAR(static_cast<double>(back.z - some.z), 0, 1e-18);
  EXPECT_NEAR(static_cast<double>(back.vz - some.vz), 0, 1e-20);
}

// The example, q = 1 au, e = 0.9995: a pure parabola put in its place is
// 13,000 km off after 30 days and 340,000 km after a year, so e = 0.9995 must take
// the exact path (the table checks it against mpmath to 1e-15).
TEST(StateFromElements, NearParabolicIsNoParabola) {
  struct Case {
    Real days;
    Real km_low, km_high;
  };
  const Case cases[] = {{30, 13000, 13700}, {365.25L, 335000, 345000}};
  for (const Case& c : cases) {
    const ConicElements near = Orbit(0.9995L, 1, 30, 40, 50, kEpoch);
    ConicElements parabola = near;
    parabola.e = 1;
    CartesianState a, b;
    std::int32_t status = 99;
    StateFromElements(near, kEpoch + c.days, kGmSun, ReferenceFrame::kEcliptic, a, status);
    ASSERT_EQ(status, 0);
    StateFromElements(parabola, kEpoch + c.days, kGmSun, ReferenceFrame::kEcliptic, b, status);
    ASSERT_EQ(status, 0);
    const Real km = std::hypot(a.x - b.x, a.y - b.y, a.z - b.z) * kKm;
    EXPECT_GT(km, c.km_low);
    EXPECT_LT(km, c.km_high);
  }
}

}  // namespace
