// The universal-variable form of Kepler's equation, measured from perihelion, for
// every conic: the Stumpff functions and the solver. Used by conic.cpp; declared
// here so the tests can reach the solver and the functions on their own.
//
// The variable: with q the perihelion distance and GM the central mass, tau =
// sqrt(GM/q^3) (t - tp) is the time since perihelion in units of the perihelion's
// own angular rate, and u the universal anomaly scaled by sqrt(q): psi = (1 - e) u^2,
// so that u = E / sqrt(1 - e) on an ellipse (E the eccentric anomaly), u = H /
// sqrt(e - 1) on a hyperbola and u = sqrt(2) tan(nu/2) on the parabola. Kepler's
// equation is then
//     tau = u + e u^3 c3(psi),
// one smooth equation across e = 1, with d tau/du = 1 + e u^2 c2(psi) = r/q >= 1.
#pragma once

#include "core/real.h"

// n! for n = 0..23, exact in a Real: 23! = 2^19 * 49308010528113525 has a 56-bit odd part.
constexpr Real StumpffFactorial(int n) {
  Real f = 1;
  for (int k = 2; k <= n; ++k) f *= k;
  return f;
}

// The series' coefficients: c2[j] = 1/(2j+2)!, c3[j] = 1/(2j+3)!, each the nearest
// Real (one rounded division of exact factorials; tests/orbit/constants_test.cpp
// compares every entry with 1/n! rounded by exact rational arithmetic). Also the
// short series of SinCosDegrees (orbit/angles.cpp).
inline constexpr int kStumpffSeriesTerms = 10;
struct StumpffSeriesTable {
  Real c2[kStumpffSeriesTerms];
  Real c3[kStumpffSeriesTerms];
};
constexpr StumpffSeriesTable MakeStumpffSeriesTable() {
  StumpffSeriesTable t{};
  for (int j = 0; j < kStumpffSeriesTerms; ++j) {
    t.c2[j] = 1 / StumpffFactorial(2 * j + 2);
    t.c3[j] = 1 / StumpffFactorial(2 * j + 3);
  }
  return t;
}
inline constexpr StumpffSeriesTable kStumpffSeries = MakeStumpffSeriesTable();

// The Stumpff functions of psi: c0 = cos x, c1 = sin x / x, c2 = (1 - cos x)/x^2,
// c3 = (x - sin x)/x^3 with x = sqrt(psi) (cosh and sinh of sqrt(-psi) for psi < 0),
// c0 = 1, c1 = 1, c2 = 1/2, c3 = 1/6 at psi = 0.
struct StumpffValues {
  Real c0 = 1, c1 = 1, c2 = 0.5L, c3 = 0;
};

// StumpffFunctions: what, inputs, outputs, status.
//   What: c0..c3 of psi without cancellation. For psi >= -9 psi is divided by 4 until
//   |psi| <= 1 (at most twice for the psi of a reduced ellipse, psi <= pi^2), the
//   series of c2 and c3 is summed there (ten terms each, the first term dropped is
//   below 2^-69 of the sum), and the values are doubled back with
//     c0(4y) = 2 c0^2 - 1, c1(4y) = c0 c1, c2(4y) = c1^2 / 2, c3(4y) = (c2 + c0 c3) / 4,
//   where every sum has terms of one sign (c0 >= 0 before each doubling), so c2 and
//   c3 keep full relative accuracy; c0 and c1 are accurate to a few units of 2^-64
//   absolute (they are cos x and sin x / x, which pass through zero). Below psi = -9
//   (x > 3) the closed forms with coshl and sinhl, where x - sinh x and cosh x - 1 lose
//   under one bit. Above psi = 16, which the solver never reaches, the closed forms
//   with cosl and sinl.
//   Inputs: psi, finite. Outputs: the four values. Status: none (no failure; at
//   psi < -1.3e8 cosh overflows to infinity).
StumpffValues StumpffFunctions(Real psi);

// UniversalAnomaly: what, inputs, outputs, status.
//   What: the root u of tau = u + e u^3 c3((1 - e) u^2), by Halley's method kept
//   inside a bracket that every step narrows (a step that leaves it is replaced by
//   bisection), so it always converges: the function is odd and increasing with
//   slope >= 1, so for tau > 0 the root lies in [0, tau], and in [0, (6 tau/e)^(1/3)]
//   when e >= 1 (c3 >= 1/6 there), in [0, 4 / sqrt(1 - e)] when e < 1 and tau is
//   reduced (|M| <= pi, so |E| <= pi < 4). The start is the root of the parabola's
//   cubic u + e u^3 / 6 = tau (exact for e = 1, a bound above the root for e > 1),
//   or for e > 1 and a larger mean anomaly M the log form H = ln(2M/e + 1.8) if
//   smaller. It stops when the next step would move u by at most 2^-63 |u|, and
//   keeps u with the Stumpff values it was evaluated with.
//   Inputs: e >= 0, finite, and tau; for e < 1, tau must be reduced so that
//   |(1 - e)^1.5 tau| <= pi (plus a few units of rounding). A tau that is not finite
//   has no root: the result is NaN.
//   Outputs: u; iterations, the number of evaluations of Kepler's equation (3 or 4
//   for most orbits, at most 6 in tests/orbit/universal_kepler_test.cpp); values,
//   the Stumpff functions of psi = (1 - e) u^2 for that u.
//   Status: none: every finite input converges; the loop is capped at 200
//   evaluations as a last guard.
Real UniversalAnomaly(Real e, Real tau, int& iterations, StumpffValues& values);
Real UniversalAnomaly(Real e, Real tau, int& iterations);

// The universal functions at the root u, in the form the state takes them:
// G0 = c0(psi), G1 = u c1(psi), G2 = u^2 c2(psi), psi = (1 - e) u^2. (On an ellipse
// cos E, sin E / sqrt(1 - e), (1 - cos E) / (1 - e).)
struct UniversalValues {
  Real g0 = 1, g1 = 0, g2 = 0;
};

// The G values of u from its Stumpff values.
inline UniversalValues ValuesAt(Real u, const StumpffValues& c) { return {c.c0, u * c.c1, u * u * c.c2}; }

// EllipticAnomaly: what, inputs, outputs, status.
//   What: the root u of the same equation for an ellipse, faster than
//   UniversalAnomaly (its plain form, which a test compares it with):
//   1. the start in double precision: E from Markley's starter for E - e sin E = M
//      (M = (1 - e)^1.5 tau; a cubic in E, no trigonometry, within about 1.3e-3 of
//      the root), then one Halley step on that equation with the doubles' sincos
//      (within about 1e-9 of the root, so that one step of the Real equation is
//      left); u = E / sqrt(1 - e);
//   2. Halley's steps on the universal equation in Reals, the step as one
//      division: s = 2 f f' / (2 f'^2 - f f'');
//   3. the finish: once (1 + u^2) |s|^3 <= 2^-68, the root is u - s (Halley's
//      error, about (f'''/(6 f') + (f''/(2 f'))^2) |s|^3 with f' >= 1, |f''| <= |u|
//      and |f'''| <= 1, is below that bound) and the G values are carried from u to
//      u - s by their Taylor series to the second order (G0' = -(1 - e) G1,
//      G1' = G0, G2' = G1; the third-order terms are below |s|^3 max(1, |u|) / 6),
//      instead of one more evaluation, which the plain form spends to see the step
//      vanish.
//   For the spread of ellipses of bench/README.md: one evaluation of the Stumpff
//   functions for nearly every orbit, against 3.5 for UniversalAnomaly. A start the
//   steps do not bring to the finish within four evaluations, or a step that leaves
//   the root's bracket, hands over to UniversalAnomaly, which always converges.
//   Inputs: e and tau as for UniversalAnomaly; 0 <= e < 1 (anything else, and tau
//   = 0, goes to UniversalAnomaly).
//   Outputs: u; iterations (the evaluations of the Real equation, those of a
//   hand-over included); values, the G values at u.
//   Accuracy: that of UniversalAnomaly (tests/orbit/universal_kepler_test.cpp
//   compares the two over ellipses of every e and M).
Real EllipticAnomaly(Real e, Real tau, int& iterations, UniversalValues& values);

// The coefficient 1/n! of the Stumpff series as StumpffFunctions uses it (n = 2..21:
// even n for c2, odd n for c3), or 0 for any other n. For the constants test.
Real StumpffSeriesCoefficient(int n);
