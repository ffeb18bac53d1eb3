// NominalElements: the orbit solution read from the input file; and kParameters,
// the one table of its parameters: their names, where the input file and the
// clone file carry them, and which covariance row varies them.
#pragma once

#include <string_view>

#include "core/real.h"

struct NominalElements {
  Real epoch = 0;
  Real absolute_magnitude = 0;
  Real scaled_diameter = 0;  // the diameter read, divided by 2000000
  Real size_flag = 0;        // 10 when the scaled diameter is below 0, otherwise 0
  Real e = 0, a = 0, q = 0, i = 0, node = 0, w = 0, m0 = 0, tp = 0;
  Real a1 = 0, a2 = 0, a3 = 0;
};

// The varied parameters, in the order of the covariance's rows and columns and of
// each record's offsets: e, q, Tp, node, w, i, then the non-gravitational A1, A2,
// A3 that are varied. The value of each is its entry in kParameters.
enum class VariedParameter { kE, kQ, kTp, kNode, kW, kI, kA1, kA2, kA3 };

inline constexpr int kOrbitalParameters = 6;  // e to i, varied in every covariance
inline constexpr int kMaxVariedParameters = 9;
// The values a clone record carries: the nine that a covariance can vary.
inline constexpr int kCloneValues = kMaxVariedParameters;

// One parameter of an orbit solution, as the files carry it.
struct Parameter {
  const char* name;              // its name in Python: Solution.elements, the records' fields
  const char* label;             // as messages show it: the symmetry warning, the import's lines, plots
  Real NominalElements::*value;  // where the input stage puts it
  int input_line;                // its line of the input file: the number from the line's sixth character
  int clone_line;                // its line of a clone record (2 to 4); 0: a clone file does not carry it
  int clone_word;                // its blank-separated word of that line, counted from 0
  int row[4];                    // its 0-based covariance row for n = 6, 7, 8, 9; -1: n does not vary it
};

// The parameters, the nine a covariance can vary first, in the covariance's order
// for n = 9 (VariedParameter's values index them), then the two the input file
// gives and the echo shows but nothing varies or writes. A record's line 2 is
// e i w (masked), line 3 node 0 0 q Tp (masked), line 4 A1 A2 A3 0.111262 (plain).
// Which non-gravitational parameters n varies is fixed, whichever of A1, A2, A3
// are not 0: A2 alone (n = 7), A1 A2 (n = 8), A1 A2 A3 (n = 9).
inline constexpr Parameter kParameters[] = {
    // name  label   value                    input  clone  word  rows for n = 6, 7, 8, 9
    {"e",    "e",    &NominalElements::e,     2,     2,     0,    {0, 0, 0, 0}},      // eccentricity
    {"q",    "q",    &NominalElements::q,     4,     3,     3,    {1, 1, 1, 1}},      // perihelion distance (au)
    {"tp",   "Tp",   &NominalElements::tp,    9,     3,     4,    {2, 2, 2, 2}},      // time of perihelion (JD)
    {"node", "node", &NominalElements::node,  6,     3,     0,    {3, 3, 3, 3}},      // longitude of the node (deg)
    {"w",    "w",    &NominalElements::w,     7,     2,     2,    {4, 4, 4, 4}},      // argument of perihelion (deg)
    {"i",    "i",    &NominalElements::i,     5,     2,     1,    {5, 5, 5, 5}},      // inclination (deg)
    {"a1",   "A1",   &NominalElements::a1,    10,    4,     0,    {-1, -1, 6, 6}},    // radial non-gravitational
    {"a2",   "A2",   &NominalElements::a2,    11,    4,     1,    {-1, 6, 7, 7}},     // transverse non-gravitational
    {"a3",   "A3",   &NominalElements::a3,    12,    4,     2,    {-1, -1, -1, 8}},   // normal non-gravitational
    {"a",    "a",    &NominalElements::a,     3,     0,     0,    {-1, -1, -1, -1}},  // semi-major axis (au)
    {"m0",   "M0",   &NominalElements::m0,    8,     0,     0,    {-1, -1, -1, -1}},  // mean anomaly (deg)
};
inline constexpr int kParameterCount = static_cast<int>(sizeof kParameters / sizeof kParameters[0]);

constexpr const Parameter& ParameterOf(VariedParameter p) { return kParameters[static_cast<int>(p)]; }

// The 0-based row of entry `p` of kParameters in a covariance of n parameters, or
// -1 when a covariance of that size does not vary it. n below 6 is taken as 6
// (the orbital rows stay, and a caller keeps those below n), above 9 as 9.
constexpr int VariedRowOf(const Parameter& p, int n) {
  return p.row[n <= kOrbitalParameters ? 0 : n >= kMaxVariedParameters ? 3 : n - kOrbitalParameters];
}
constexpr int VariedRow(VariedParameter p, int n) { return VariedRowOf(ParameterOf(p), n); }

// The entry of kParameters a clone record carries as word `word` of its line
// `line`, or -1 for the words no parameter fills (line 1, line 3's two zeros, the
// constant that ends line 4).
constexpr int CloneSlotParameter(int line, int word) {
  for (int k = 0; k < kParameterCount; ++k) {
    if (kParameters[k].clone_line == line && kParameters[k].clone_word == word) return k;
  }
  return -1;
}

// The entry of kParameters named `name` (its Python name), or -1.
constexpr int ParameterNamed(std::string_view name) {
  for (int k = 0; k < kParameterCount; ++k) {
    if (kParameters[k].name == name) return k;
  }
  return -1;
}

// The entry of kParameters the input file gives on line `line` (the element lines
// run from kFirstElementLine to kLastElementLine), or -1.
constexpr int ParameterOnInputLine(int line) {
  for (int k = 0; k < kParameterCount; ++k) {
    if (kParameters[k].input_line == line) return k;
  }
  return -1;
}
inline constexpr int kFirstElementLine = 2;
inline constexpr int kLastElementLine = kFirstElementLine + kParameterCount - 1;

// The table's own order: the nine varied entries first, each at its row for
// n = 9 and carried by the clone file, the two others after them.
constexpr bool ParametersInTheirOrder() {
  for (int k = 0; k < kParameterCount; ++k) {
    const bool varied = k < kMaxVariedParameters;
    if (varied != (kParameters[k].row[3] == k) || varied != (kParameters[k].clone_line != 0)) return false;
  }
  return true;
}
static_assert(ParametersInTheirOrder(), "kParameters: the varied entries first, in the covariance's order");
// Every element line from the first to the last holds one parameter.
constexpr bool OneParameterOnEveryElementLine() {
  for (int line = kFirstElementLine; line <= kLastElementLine; ++line) {
    int on_line = 0;
    for (const Parameter& p : kParameters) on_line += p.input_line == line;
    if (on_line != 1) return false;
  }
  return true;
}
static_assert(OneParameterOnEveryElementLine(), "kParameters: one parameter on each input line 2 to 12");
