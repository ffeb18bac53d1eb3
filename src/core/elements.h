// NominalElements: the orbit solution read from the input file; and the order of
// the parameters a covariance varies.
#pragma once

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
// A3 that are varied.
enum class VariedParameter { kE, kQ, kTp, kNode, kW, kI, kA1, kA2, kA3 };

inline constexpr int kOrbitalParameters = 6;  // e to i, varied in every covariance
inline constexpr int kMaxVariedParameters = 9;

// The 0-based row of `p` in a covariance of n parameters (6 to 9), or -1 when a
// covariance of that size does not vary it. Which non-gravitational parameters n
// varies is fixed: A2 alone (n = 7), A1 A2 (n = 8), A1 A2 A3 (n = 9).
constexpr int VariedRow(VariedParameter p, int n) {
  switch (p) {
    case VariedParameter::kA1:
      return n >= 8 ? 6 : -1;
    case VariedParameter::kA2:
      return n == 7 ? 6 : n >= 8 ? 7 : -1;
    case VariedParameter::kA3:
      return n >= 9 ? 8 : -1;
    default:
      return static_cast<int>(p);
  }
}
