// The reference table tests/data/orbit/conic_reference.txt, made by
// tests/orbit/make_conic_reference.py with mpmath: its constants, its series
// coefficients, sines and cosines of degrees, and its conics with their exact
// states.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/real.h"
#include "orbit/conic.h"

// Parses the reference table on first use and gives every caller the same read-only copy, next to
// helpers that measure how far one state lies from another. The first word of a row picks the
// record to fill, and the numbers after it are read strictly in column order, so these reads and
// the script that writes the table must change together. A malformed number or an unknown tag is
// recorded as a test failure and parsing goes on, so it shows in whichever test asks for the table
// first.
struct ReferenceConic {
  std::string kind;  // circular, elliptic, near-parabolic, parabolic, hyperbolic
  std::string name;
  ConicElements elements;
  Real epoch = 0, gm = 0;
  CartesianState ecliptic, equatorial;  // exact to 25 digits, read as the nearest Real
  // The round trip test compares its tp with this value, since on an ellipse elements.tp may lie
  // whole periods away.
  Real tp_passage = 0;                  // the perihelion of the passage with M in (-pi, pi]
};

// A state rounded to Reals and the exact elements of that rounded state.
struct ReferenceInverse {
  std::string kind, name;
  CartesianState ecliptic;
  Real epoch = 0, gm = 0;
  ConicElements elements;  // exact to 25 digits, read as the nearest Real
};

// sin and cos of k 5.625 degrees, each as hi + lo (the table of SinCosDegrees).
struct ReferenceAngle {
  int k = 0;
  Real s_hi = 0, s_lo = 0, c_hi = 0, c_lo = 0;
};

// sin and cos of an angle of degrees (a Real), each as hi + lo.
struct ReferenceSinCos {
  Real degrees = 0;
  Real s_hi = 0, s_lo = 0, c_hi = 0, c_lo = 0;
};

struct ConicReference {
  std::vector<ReferenceInverse> inverses;
  std::vector<ReferenceAngle> angles;
  std::vector<ReferenceSinCos> sines;
  // Keyed by the C++ name of the constant, which the constants test looks up.
  std::map<std::string, Real> constants;
  std::map<int, Real> coefficients;  // 1/n!
  std::vector<ReferenceConic> conics;
};

// The whole word must be a number: "1.5x" stops at the x and fails. At the end of a row text stays
// empty, which strtold alone would pass as 0 with *end == '\0', hence the test for empty.
inline Real ReadReal(std::istringstream& in) {
  std::string text;
  in >> text;
  if (text == "|") in >> text;
  char* end = nullptr;
  const Real v = std::strtold(text.c_str(), &end);
  EXPECT_TRUE(end != nullptr && *end == '\0' && !text.empty()) << "not a number: " << text;
  return v;
}

// Separate statements fix the order of the reads; as arguments of one call their order would be
// unspecified.
inline CartesianState ReadState(std::istringstream& in) {
  CartesianState s;
  s.x = ReadReal(in);
  s.y = ReadReal(in);
  s.z = ReadReal(in);
  s.vx = ReadReal(in);
  s.vy = ReadReal(in);
  s.vz = ReadReal(in);
  return s;
}

// The elements, epoch and GM of a table line: e q tp node w i epoch gm.
inline void ReadConicInputs(std::istringstream& in, ConicElements& elements, Real& epoch, Real& gm) {
  elements.e = ReadReal(in);
  elements.q = ReadReal(in);
  elements.tp = ReadReal(in);
  elements.node = ReadReal(in);
  elements.w = ReadReal(in);
  elements.i = ReadReal(in);
  epoch = ReadReal(in);
  gm = ReadReal(in);
}

// Every line of the table tests/data/NAME that is not empty or a comment, given to
// read(tag, rest of the line, the whole line); read returns false for a tag it does
// not know.
template <typename Read>
void ForEachTableLine(const std::string& name, Read read) {
  std::ifstream file(std::string(ORBCLONE_TEST_DATA "/") + name);
  EXPECT_TRUE(file.good()) << "cannot read tests/data/" << name;
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string tag;
    in >> tag;
    if (!read(tag, in, line)) ADD_FAILURE() << "unknown line: " << line;
  }
}

inline const ConicReference& TheConicReference() {
  static const ConicReference table = [] {
    ConicReference t;
    ForEachTableLine("orbit/conic_reference.txt", [&](const std::string& tag, std::istringstream& in,
                                                      const std::string& line) {
      if (tag == "constant") {
        std::string name;
        in >> name;
        t.constants[name] = ReadReal(in);
      } else if (tag == "coefficient") {
        int n = 0;
        in >> n;
        t.coefficients[n] = ReadReal(in);
      } else if (tag == "angle") {
        ReferenceAngle a;
        in >> a.k;
        a.s_hi = ReadReal(in);
        a.s_lo = ReadReal(in);
        a.c_hi = ReadReal(in);
        a.c_lo = ReadReal(in);
        EXPECT_FALSE(in.fail()) << line;
        t.angles.push_back(a);
      } else if (tag == "sincos") {
        ReferenceSinCos a;
        a.degrees = ReadReal(in);
        a.s_hi = ReadReal(in);
        a.s_lo = ReadReal(in);
        a.c_hi = ReadReal(in);
        a.c_lo = ReadReal(in);
        EXPECT_FALSE(in.fail()) << line;
        t.sines.push_back(a);
      } else if (tag == "conic") {
        ReferenceConic c;
        in >> c.kind >> c.name;
        ReadConicInputs(in, c.elements, c.epoch, c.gm);
        c.ecliptic = ReadState(in);
        c.equatorial = ReadState(in);
        c.tp_passage = ReadReal(in);
        EXPECT_FALSE(in.fail()) << line;
        t.conics.push_back(c);
      } else if (tag == "inverse") {
        ReferenceInverse c;
        in >> c.kind >> c.name;
        c.ecliptic = ReadState(in);
        c.epoch = ReadReal(in);
        c.gm = ReadReal(in);
        c.elements.e = ReadReal(in);
        c.elements.q = ReadReal(in);
        c.elements.tp = ReadReal(in);
        c.elements.node = ReadReal(in);
        c.elements.w = ReadReal(in);
        c.elements.i = ReadReal(in);
        EXPECT_FALSE(in.fail()) << line;
        t.inverses.push_back(c);
      } else {
        return false;
      }
      return true;
    });
    return t;
  }();
  return table;
}

inline Real Norm3(Real x, Real y, Real z) { return std::sqrt(x * x + y * y + z * z); }
inline Real PositionNorm(const CartesianState& s) { return Norm3(s.x, s.y, s.z); }
inline Real VelocityNorm(const CartesianState& s) { return Norm3(s.vx, s.vy, s.vz); }
// Relative to b, so the exact state goes second: (3, 4, 1) against (3, 4, 0) gives 1/5 = 0.2. b
// must not be at the origin.
inline Real PositionError(const CartesianState& a, const CartesianState& b) {
  return Norm3(a.x - b.x, a.y - b.y, a.z - b.z) / PositionNorm(b);
}
inline Real VelocityError(const CartesianState& a, const CartesianState& b) {
  return Norm3(a.vx - b.vx, a.vy - b.vy, a.vz - b.vz) / VelocityNorm(b);
}
