// The semi-major axis and the mean anomaly at an epoch, derived from the
// perihelion elements when the answer holds none at that epoch.
#pragma once

#include <optional>
#include <string>

#include "core/real.h"

struct DerivedElements {
  std::string a_text;   // written to the input file's a line
  std::string m0_text;  // written to its M0 line
  std::string note;     // one line for the user: what was derived, and how
};

// DeriveElements: what, inputs, outputs, status.
//   What: a = q / (1 - e); mean motion n = 0.01720209895 * |a|^-1.5 rad/day, in
//   degrees per day; M0 = n * (epoch - Tp) (orbit/mean_elements.h does the
//   arithmetic; this makes the texts and the note). For e < 1 M0 is reduced to [0, 360).
//   For e > 1 a is the negative hyperbolic semi-major axis and M0 the hyperbolic
//   mean anomaly, not reduced (the database's own convention for such orbits).
//   For e = 1 there is no finite a and no mean anomaly: 0 is written instead.
//   Inputs: the answer's decimal texts of e, q, Tp and the epoch (JD), converted
//   with every digit, correctly rounded (not with the input's 18-digit rule: Tp
//   often has 19 digits, and its last one moves M0 in the 12th); a_given and
//   m0_given, the answer's texts when it has them: a given a is used for n, and a
//   given text is written unchanged. Call it only when one of the two is missing.
//   Outputs: the texts to write (derived ones with 16 significant digits) and a
//   note naming what was derived and how. Arithmetic in Real (long double).
//   Status: never fails; a and M0 are only shown by the program, never cloned.
DerivedElements DeriveElements(const std::string& e, const std::string& q, const std::string& tp,
                               const std::string& epoch, const std::optional<std::string>& a_given,
                               const std::optional<std::string>& m0_given);

// A decimal text as the nearest Real, every digit counted (0 when it is none).
Real ExactReal(const std::string& text);
