// The constants of the orbit arithmetic, each stated once with its meaning. The
// derived ones are written as the exact bits of the nearest Real (hexadecimal), with
// the exact value they round beside them; tests/orbit/constants_test.cpp compares
// every one with the value recomputed by tests/orbit/make_conic_reference.py (mpmath).
#pragma once

#include "core/real.h"

// GM of the Sun alone, au^3/d^2: the value the small-body database's ephemeris
// service prints as "Keplerian GM" for heliocentric elements. The default GM of
// every conversion between elements and states. (Nearest Real of the decimal.)
inline constexpr Real kGmSun = 2.9591220828411951e-4L;

// The Gaussian gravitational constant k, rad/d for a in au and masses in solar
// masses. The database derives mean motions with it (n = k a^-1.5); some integrators
// use GM = k^2 = 2.959122082855911025e-4 au^3/d^2 instead of kGmSun, 1.5e-15
// au^3/d^2 more. (Nearest Real of the decimal.)
inline constexpr Real kGaussK = 0.01720209895L;
// k^2 = 2.959122082855911025e-4 au^3/d^2 exactly (an 11-digit number's square has 22
// digits): the GM of OrbFit's Cartesian states. (Nearest Real of the decimal.)
inline constexpr Real kGaussGm = 2.959122082855911025e-4L;

// Mercury6's K2, the square of the Gaussian constant as that integrator writes it
// (16 digits, 8.4e-17 of itself below kGaussK^2), au^3/d^2 per solar mass: its GM is
// K2 times the central mass of its param.in. (Nearest Real of the decimal.)
inline constexpr Real kMercuryK2 = 2.959122082855911e-4L;

// The central mass, in solar masses, with which an integrator whose GM is K2 times
// it (K2 = kMercuryK2) moves bodies with kGmSun: the exact ratio of the decimals of
// kGmSun and kMercuryK2, 0.999999999995026937: Mercury6's "central mass" for the
// states made with kGmSun (with 1 its GM is 1.47e-15 au^3/d^2 more, which takes a
// body 16.6-23.3 m off its two-body motion in 1000 days: doc/states.md); to 15
// digits, 0.999999999995027, also the Sun's mass in an integrator's units of days,
// au and solar masses where G = k^2. (Nearest Real of the exact ratio.)
inline constexpr Real kCentralMassForGmSun = 0xF.FFFFFFFFA88350Fp-4L;  // 0.99999999999502693718341...

// The astronomical unit in kilometres, 149597870.7 exactly (IAU 2012), and the au/d
// in km/s, 149597870.7 / 86400 = 1731.456836805555...: the factors of states in
// km and km/s, as the database's ephemeris service writes its vector tables with
// units KM-S. (The nearest Real of the decimal; of the exact ratio.)
inline constexpr Real kKmPerAu = 149597870.7L;
inline constexpr Real kKmPerSecondPerAuPerDay = 0xD.86E9E68386F0C0Fp+7L;  // 1731.45683680555555555555...

// pi, the nearest Real (64-bit significand; the double's pi is 1.2e-16 off).
inline constexpr Real kPi = 0xC.90FDAA22168C235p-2L;  // 3.14159265358979323846264338...
// 2 pi = kTwoPi + kTwoPiLow to about 2^-128: kTwoPi is 2 * kPi (exact), kTwoPiLow the
// nearest Real of the rest, so a reduction by whole turns loses nothing of pi.
inline constexpr Real kTwoPi = 2 * kPi;
inline constexpr Real kTwoPiLow = -0xE.CE675D1FC8F8CBBp-67L;  // 2 pi - kTwoPi = -2.5082e-19
// pi / 180 and 180 / pi, each the nearest Real.
inline constexpr Real kRadiansPerDegree = 0x8.EFA351294E9C8AEp-9L;  // 0.0174532925199432957692369...
inline constexpr Real kDegreesPerRadian = 0xE.52EE0D31E0FBDC3p+2L;  // 57.2957795130823208767981...

// The obliquity of the ecliptic of J2000, IAU 1976: 84381.448 arcseconds, the angle
// of the rotation about x from the J2000 ecliptic to the ICRF axes (the value the
// database's own "equivalent ICRF" vectors use; the newer 84381.406 puts a body
// near 1 au about 18 km elsewhere). The radians, cosine and sine are the nearest
// Reals of the exact values for exactly 84381.448 arcseconds, not of the rounded
// kObliquityJ2000Arcseconds.
inline constexpr Real kObliquityJ2000Arcseconds = 84381.448L;
inline constexpr Real kObliquityJ2000 = 0xD.1749CAE53E1FC04p-5L;     // 0.409092804222328937472356...
inline constexpr Real kCosObliquityJ2000 = 0xE.AE01ABB40F798D8p-4L;  // 0.917482062069181825744000...
inline constexpr Real kSinObliquityJ2000 = 0xC.BA97287A59CC755p-5L;  // 0.397777155931913701597179...
