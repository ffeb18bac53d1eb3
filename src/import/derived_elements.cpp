/*
 * Turns the decimal texts of an orbit's perihelion elements into the a and M0 texts of an input
 * file, with a note for the user. ExactReal reads the texts, the orbit functions do the
 * arithmetic, and Text16 writes the derived values back, while given texts pass through unchanged.
 */
#include "import/derived_elements.h"

#include <charconv>
#include <string>

#include "import/decimal_text.h"
#include "orbit/mean_elements.h"

namespace {

// x with 16 significant digits, as %.16Lg writes it in the C locale (a point
// whatever the locale: to_chars never reads one).
std::string Text16(Real x) {
  // Ample: a sign, 16 digits, a point and an exponent such as e-4951 make 24 characters.
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::general, 16);
  return error == std::errc() ? std::string(buffer, end) : std::string("nan");
}

}  // namespace

Real ExactReal(const std::string& text) {
  std::string plain = WithLeadingZero(text);
  if (!plain.empty() && plain[0] == '+') plain.erase(0, 1);  // from_chars takes no '+'
  Real value = 0;
  const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  // A number outside the range of Real also gives 0, not only a text without a number.
  return error == std::errc() ? value : Real(0);
}

DerivedElements DeriveElements(const std::string& e_text, const std::string& q_text, const std::string& tp_text,
                               const std::string& epoch_text, const std::optional<std::string>& a_given,
                               const std::optional<std::string>& m0_given) {
  const Real e = ExactReal(e_text), q = ExactReal(q_text), tp = ExactReal(tp_text), epoch = ExactReal(epoch_text);
  DerivedElements result;
  const bool derive_a = !a_given.has_value();
  const bool derive_m0 = !m0_given.has_value();
  const std::string what = derive_a && derive_m0 ? "a and M0" : derive_a ? "a" : "M0";

  // Must come before the division by 1 - e. The exact comparison holds for "1" and "1.000" alike.
  if (e == 1) {
    result.a_text = derive_a ? "0" : *a_given;
    result.m0_text = derive_m0 ? "0" : *m0_given;
    result.note = "e = 1 (parabolic orbit): no semi-major axis or mean anomaly exists, so 0 is written for " + what +
                  " (the program only shows them)";
    return result;
  }

  // A given a gives n; otherwise the derived one.
  const Real a = derive_a ? SemiMajorAxisFromPerihelion(e, q) : ExactReal(*a_given);
  // Uses the unrounded a, not its 16-digit text. With e = 0.5 and q = 1, a is 2 and n about 0.3485
  // degrees per day, so 100 days after Tp M0 is about 34.85.
  const Real m0 = GaussMeanAnomalyDegrees(a, e, tp, epoch);
  result.a_text = derive_a ? Text16(a) : *a_given;
  result.m0_text = derive_m0 ? Text16(m0) : *m0_given;

  std::string values;
  if (derive_a) values += "a = " + result.a_text;
  if (derive_m0) values += std::string(values.empty() ? "" : ", ") + "M0 = " + result.m0_text;
  // e = 1 has already returned, so the other branch is hyperbolic: e = 1.5 and q = 3 give a = -6.
  if (e < 1) {
    result.note = what + " derived at the covariance's epoch (a = q/(1-e), M0 = n(epoch - Tp) mod 360, "
                  "n = 0.01720209895 a^-1.5 rad/day): " + values;
  } else {
    result.note = "e > 1 (hyperbolic orbit): " + what +
                  " derived at the covariance's epoch as the hyperbolic values (a = q/(1-e) < 0; "
                  "M0 = n(epoch - Tp), not reduced mod 360, n = 0.01720209895 |a|^-1.5 rad/day): " + values;
  }
  return result;
}
