/*
 * Converts one object's orbit solution, given as decimal texts, into the elements e q tp node peri
 * i with their covariance, and lays the result out as the text of an input file. ConvertSolution
 * runs a Converter whose stages share its fields, each stage relying on what the ones before it
 * stored; the first failure stops the chain with a message. WriteConvertedSolution then turns the
 * converted numbers into texts and tests the covariance again as those texts will be read. The
 * functions at the end work on names and dates alone: they pick one object of several, turn an MJD
 * into a JD and word the note about the epoch. Decimal texts are kept or subtracted as texts where
 * a binary rounding would cost digits.
 */
#include "import/provider_solution.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "core/power_of_ten.h"
#include "core/printable.h"
#include "import/decimal_text.h"
#include "import/derived_elements.h"
#include "import/input_file_text.h"
#include "input/number_parse.h"
#include "orbit/conic.h"
#include "orbit/element_jacobians.h"
#include "orbit/mean_elements.h"
#include "orbit/orbit_constants.h"
#include "stats/cholesky.h"

namespace {

// The six elements of each kind, as notes and messages name them.
const char* const kKindFields[4][6] = {
    {"a", "e", "i", "node", "peri", "M"},     // KEP
    {"a", "h", "k", "p", "q", "lambda"},      // EQU
    {"q", "e", "i", "node", "peri", "tp"},    // COM
    {"x", "y", "z", "vx", "vy", "vz"},        // CAR
};

// The kind's numeric value is the row of kKindFields, so the table's rows must stay in the order
// of the ElementKind enumerators.
const char* const* FieldsOf(ElementKind kind) { return kKindFields[static_cast<int>(kind)]; }

std::string Joined(const std::vector<std::string>& words, const char* separator = " ") {
  std::string result;
  for (const std::string& w : words) {
    if (!result.empty()) result += separator;
    result += w;
  }
  return result;
}

// Whether a symmetric n-by-n matrix (row-major) is positive definite, by CholDec.
bool PositiveDefinite(const std::vector<Real>& values, int n) {
  // Matrix is indexed from 1 and the vector from 0, hence the r - 1 and c - 1. Status starts at -1
  // so that only a 0 set by CholDec counts as success.
  Matrix a(n), l(n);
  for (int r = 1; r <= n; ++r) {
    for (int c = 1; c <= n; ++c) a(r, c) = values[static_cast<std::size_t>((r - 1) * n + (c - 1))];
  }
  std::int32_t status = -1;
  CholDec(n, a, l, status);
  return status == 0;
}

// Serves a single conversion: it holds references to the caller's solution, result and error
// string, which must outlive it, and keeps the intermediate numbers the stages hand to each other.
class Converter {
 public:
  Converter(const ProviderSolution& s, ConvertedSolution& out, std::string& error)
      : s_(s), out_(out), error_(error) {}

  // The order of the stages matters. ReadTexts sets d_ and the numbers all the others use;
  // Parameters fills keep_ for Covariance; Epoch sets shift_, which Elements needs for M0;
  // Elements sets jacobian_ for Covariance; Caption comes last because it gathers the notes of the
  // others. On failure out_ stays partly filled.
  bool Run() {
    out_ = ConvertedSolution{};
    return ReadTexts() && CheckFileCovariance() && Parameters() && Epoch() && Elements() && Covariance() &&
           Caption();
  }

 private:
  // Returns false so that a stage can report and stop in one statement, `return Fail(...)`.
  bool Fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  // A value of the file that must be a finite decimal number.
  bool Value(const std::string& text, const std::string& what, Real& value) {
    // The form is tested before the range, so the message can tell a text that is no number from a
    // number too large for Real. On failure `value` is left as it was.
    if (!IsDecimalNumberText(text)) return Fail(what + " is not a decimal number: \"" + Printable(text) + "\"");
    if (!IsFiniteAsReal(text)) {
      return Fail(what + " is " + Printable(text) + ", beyond the range of the program's numbers (about 1.19E+4932)");
    }
    value = ExactReal(text);
    return true;
  }

  // Begins with a blank because it is appended straight after a noun in the messages.
  std::string Where() const { return " of " + Printable(s_.object); }

  // The dimension counts each parameter of the file, also those Parameters will remove: two
  // parameters give d_ = 8 and a covariance of 64 values. The covariance is expected here as the
  // full square, row by row, and its size is checked first because the loops below index it by d_.
  bool ReadTexts() {
    d_ = 6 + static_cast<int>(s_.parameters.size());
    if (s_.covariance.size() != static_cast<std::size_t>(d_ * d_)) {
      return Fail("the covariance" + Where() + " holds " + std::to_string(s_.covariance.size()) + " values, not " +
                  std::to_string(d_ * d_));
    }
    for (int k = 0; k < 6; ++k) {
      if (!Value(s_.elements[static_cast<std::size_t>(k)], s_.kind_word + " " + FieldsOf(s_.kind)[k] + Where(),
                 elements_[static_cast<std::size_t>(k)])) {
        return false;
      }
    }
    if (!Value(s_.epoch, "the epoch" + Where(), epoch_)) return false;
    file_cov_.assign(s_.covariance.size(), 0);
    file_cov_low_.assign(s_.covariance.size(), 0);
    for (int r = 0; r < d_; ++r) {
      for (int c = 0; c < d_; ++c) {
        const std::size_t k = static_cast<std::size_t>(r * d_ + c);
        if (!Value(s_.covariance[k], "covariance row " + std::to_string(r + 1) + ", column " + std::to_string(c + 1) +
                                         Where(),
                   file_cov_[k])) {
          return false;
        }
        // Only the low part is wanted: file_cov_ already holds the leading part of the entry, so
        // `hi` is dropped.
        Real hi = 0;
        RealPair(s_.covariance[k], hi, file_cov_low_[k]);
      }
    }
    return true;
  }

  // Tests the whole matrix before any row is removed. The rows and columns kept from a positive
  // definite matrix form a positive definite matrix again, so a solution that passes here can only
  // lose the property later through the arithmetic of the conversion.
  bool CheckFileCovariance() {
    if (PositiveDefinite(file_cov_, d_)) return true;
    std::vector<std::string> labels(FieldsOf(s_.kind), FieldsOf(s_.kind) + 6);
    for (const ProviderParameter& p : s_.parameters) labels.push_back(p.name);
    return Fail("the covariance" + Where() + " (" + s_.kind_word + " " + Printable(Joined(labels)) +
                ") is not positive definite: no normal distribution has it");
  }

  // The non-gravitational parameters: kept (A1..A3, scaled to au/d^2) or removed.
  bool Parameters() {
    // Holds row numbers of the file's covariance, and parameter k is row 6 + k. If the first of
    // two parameters is removed and the second kept, keep_ becomes 0 1 2 3 4 5 7.
    keep_ = {0, 1, 2, 3, 4, 5};
    std::array<bool, kMaxVariedParameters> present{};
    for (std::size_t k = 0; k < s_.parameters.size(); ++k) {
      const ProviderParameter& p = s_.parameters[k];
      // A negative entry marks a parameter the input file has no place for. Its value is not even
      // read, since leaving its row out of keep_ is all that removing it takes.
      if (p.entry < 0) {
        out_.removed.push_back(p.name);
        out_.notes.push_back(p.name + " is estimated but " + p.removed_because +
                             ": its row and column are removed (the rest is its exact marginal)");
        continue;
      }
      const std::size_t entry = static_cast<std::size_t>(p.entry);
      // Two parameters with one entry would claim the same row when Covariance puts the rows in
      // order, leaving another row unfilled.
      if (present[entry]) return Fail("the covariance" + Where() + " names " + CovarianceLabel(p.entry) + " twice");
      present[entry] = true;
      // The power of ten is applied to the decimal text, so the number is converted to Real once,
      // already in au/d^2.
      std::string scaled = p.value;
      if (p.power_of_ten != 0 && !ScaledByPowerOfTen(p.value, p.power_of_ten, scaled)) scaled = p.value;
      Real value = 0;
      if (!Value(scaled, "the value of " + p.name + Where(), value)) return false;
      if (value == 0) {
        return Fail(p.name + " is estimated but its value is " + Printable(p.value) +
                    ": the input file takes a 0 as an absent parameter and cannot vary it");
      }
      out_.values[entry] = value;
      // A text of more than 18 significant digits is not passed on. The empty text makes
      // WriteConvertedSolution write the value through ReadableText instead.
      out_.texts[entry] = SignificantDigits(scaled) <= 18 ? WithLeadingZero(scaled) : "";
      if (p.power_of_ten != 0) {
        out_.notes.push_back(p.name + " is given in units of 1e" + std::to_string(p.power_of_ten) +
                             " au/d^2: its value, row and column are multiplied by 1e" +
                             std::to_string(p.power_of_ten) + " (" + Printable(p.value) + " -> " + scaled + " au/d^2)");
      }
      keep_.push_back(6 + static_cast<int>(k));
    }
    // The input file varies every non-zero A1..A3: A2, A1 A2 or A1 A2 A3.
    const int count = static_cast<int>(keep_.size());
    // VariedRowOf gives a parameter's row among `count` varied ones, or a negative number when
    // that count does not include it. A1 alone makes count 7, whose one extra row belongs to A2,
    // so A1 has no row and the solution is refused. Covariance uses the same rows as indices and
    // relies on this check.
    for (int entry = kOrbitalParameters; entry < kMaxVariedParameters; ++entry) {
      if (present[static_cast<std::size_t>(entry)] && VariedRowOf(kParameters[entry], count) < 0) {
        std::vector<std::string> estimated;
        for (int e = kOrbitalParameters; e < kMaxVariedParameters; ++e) {
          if (present[static_cast<std::size_t>(e)]) estimated.push_back(CovarianceLabel(e));
        }
        return Fail("the solution" + Where() + " estimates " + Joined(estimated) +
                    ", a set the input file cannot vary: it varies every non-zero A1..A3 and knows only A2, A1 A2, "
                    "or A1 A2 A3");
      }
    }
    return true;
  }

  // The epoch written: the file's, or where it has more digits than line 1 holds
  // before the diameter's columns (an epoch at the middle of the arc, MJD
  // 56708.026263277), the nearest that fits. The elements e q tp node w i and their
  // covariance are those of the file's epoch either way (the conic's elements do
  // not change with the epoch); M0 is derived at the epoch written.
  bool Epoch() {
    // When the file's epoch fits, shift_ stays 0 and M0 needs no correction.
    out_.epoch = s_.epoch;
    out_.epoch_value = epoch_;
    if (FieldText(s_.epoch, kEpochWidthWithoutDiameter)) return true;
    const std::optional<std::string> rounded = RoundedToWidth(s_.epoch, kEpochWidthWithoutDiameter);
    if (!rounded) {
      return Fail("the epoch JD " + Printable(s_.epoch) + " does not fit the " +
                  std::to_string(kEpochWidthWithoutDiameter) + " characters of line 1 before the diameter's columns");
    }
    out_.epoch = *rounded;
    out_.epoch_value = ExactReal(*rounded);
    // Negative when the epoch written is the earlier one. JD 2456708.526263277 cut to 14
    // characters is 2456708.526263, so the shift is -0.000000277 days and the note says 0.0239 s
    // earlier. The difference is taken from the texts because subtracting two numbers near 2.4
    // million would leave few digits of so small a result.
    shift_ = ExactDifference(*rounded, s_.epoch, out_.epoch_value - epoch_);
    char seconds[32];
    // Three significant digits, with an exponent if need be, fit well within 32 characters, so the
    // error code can be ignored.
    const auto [end, error] =
        std::to_chars(seconds, seconds + sizeof seconds, std::fabs(shift_) * 86400, std::chars_format::general, 3);
    (void)error;
    out_.notes.push_back("the epoch JD " + s_.epoch + " has more digits than line 1 holds before the diameter's "
                         "columns (" + std::to_string(kEpochWidthWithoutDiameter) + " characters): JD " + *rounded +
                         " is written, " + std::string(seconds, end) + " s " + (shift_ < 0 ? "earlier" : "later") +
                         "; e q tp node peri i and their covariance are the file's, at its epoch (the conic's "
                         "elements do not change with the epoch), and M0 is derived at the epoch written");
    return true;
  }

  // M0 at the epoch written, from the mean anomaly at the file's (degrees).
  Real MeanAnomalyWritten(Real m, Real a) const {
    // Without a shift the file's M is returned as given, not reduced to 0..360. Otherwise the mean
    // motion in degrees per day carries it over the shift. fmod keeps the sign of its first
    // argument, so a negative result gets 360 added: with a = 1, M = 0 and a shift of -0.000000277
    // days, M0 is about 359.99999973.
    if (shift_ == 0) return m;
    const Real n_deg = kGaussK * std::pow(a, Real(-1.5)) * kDegreesPerRadian;
    Real m0 = std::fmod(m + n_deg * shift_, Real(360));
    if (m0 < 0) m0 += 360;
    return m0;
  }

  // Fills the values of e q tp node peri i, a and M0, and the Jacobian of the first six with
  // respect to the file's elements. Each case first stores through Given what the file states
  // itself, so that its text is kept; after the switch Set supplies the rest from the conversion.
  // A case that leaves a or M0 unknown has them derived at the end.
  bool Elements() {
    ConicElements el;
    ElementJacobian j{};
    std::int32_t status = -1;
    const auto& x = elements_;
    const Real a_given = x[0];
    bool a_known = false, m_known = false;
    const std::string at = " at JD " + s_.epoch + Where();
    switch (s_.kind) {
      case ElementKind::kKeplerian: {
        if (!(x[1] >= 0) || !(x[1] < 1) || !(x[0] > 0)) {
          return Fail("KEP elements" + at + " with a = " + Printable(s_.elements[0]) + " and e = " +
                      Printable(s_.elements[1]) + " make no ellipse (a > 0 and 0 <= e < 1)");
        }
        CometaryFromKeplerian({x[0], x[1], x[2], x[3], x[4], x[5]}, epoch_, kGaussK, el, j, status);
        Given(kEntryA, 0, a_given);
        Given(kEntryM0, 5, x[5]);
        // The file's M belongs to the file's epoch. Its text must be cleared along with the new
        // value, because the writer prefers a text to the value.
        if (shift_ != 0) {
          out_.values[kEntryM0] = MeanAnomalyWritten(x[5], x[0]);
          out_.texts[kEntryM0].clear();
        }
        Given(VariedParameter::kE, 1);
        Given(VariedParameter::kI, 2);
        Given(VariedParameter::kNode, 3);
        Given(VariedParameter::kW, 4);
        a_known = m_known = true;
        out_.notes.push_back("KEP elements converted to e q tp node peri i, tp the perihelion passage nearest the "
                             "epoch (q = a(1-e), tp = epoch - M/n, n = 0.01720209895 a^-1.5 rad/day, M in (-180, "
                             "180]), and the covariance by the conversion's Jacobian, C' = J C J^T");
        break;
      }
      case ElementKind::kEquinoctial: {
        const Real e = std::hypot(x[1], x[2]);
        if (!(x[0] > 0) || !(e < 1)) {
          return Fail("EQU elements" + at + " with a = " + Printable(s_.elements[0]) + " and e = |(h, k)| = " +
                      ReadableText(e) + " make no ellipse (a > 0 and e < 1)");
        }
        if (e == 0) return Fail("EQU elements" + at + " with h = k = 0 (e = 0) have no perihelion: w and tp have no value");
        if (x[3] == 0 && x[4] == 0) {
          return Fail("EQU elements" + at + " with p = q = 0 (i = 0) have no node: node and w have no value");
        }
        KeplerianElements kep;
        ElementJacobian to_kep{};
        KeplerianFromEquinoctial({x[0], x[1], x[2], x[3], x[4], x[5]}, kep, to_kep, status);
        // By the chain rule the Jacobian from EQU to e q tp node peri i is the product of the two
        // steps, the later step on the left. If the first step fails, the second is skipped and
        // the status check after the switch reports it.
        if (status == 0) {
          ElementJacobian to_com{};
          CometaryFromKeplerian(kep, epoch_, kGaussK, el, to_com, status);
          j = JacobianProduct(to_com, to_kep);
        }
        // Of the six results written here, a alone is stated by an EQU file, so the others get no
        // text and are written from their computed values.
        Given(kEntryA, 0, a_given);
        out_.values[kEntryM0] = MeanAnomalyWritten(kep.m, kep.a);
        a_known = m_known = true;
        out_.notes.push_back("EQU elements converted to e q tp node peri i (e = |(h, k)|, tan(i/2) = |(p, q)|, "
                             "M = lambda - node - w), tp the perihelion passage nearest the epoch (tp = epoch - M/n, "
                             "n = 0.01720209895 a^-1.5 rad/day, M in (-180, 180]), and the covariance by the "
                             "conversion's Jacobian, C' = J C J^T");
        break;
      }
      case ElementKind::kCometary: {
        if (!(x[0] > 0)) return Fail("q" + at + " is " + Printable(s_.elements[0]) + ": the perihelion distance of an orbit is above 0");
        if (!(x[1] >= 0)) return Fail("e" + at + " is " + Printable(s_.elements[1]) + ": an eccentricity is never below 0");
        // tp must arrive as a Julian date like the epoch, not as an MJD: the two are subtracted
        // below without any offset.
        el = {x[1], x[0], x[5], x[3], x[4], x[2]};
        // Columns q, e, i, node, w, tp; rows e, q, tp, node, w, i.
        j[0][1] = j[1][0] = j[2][5] = j[3][3] = j[4][4] = j[5][2] = 1;
        status = 0;
        Given(VariedParameter::kE, 1);
        Given(VariedParameter::kQ, 0);
        Given(VariedParameter::kTp, 5);
        Given(VariedParameter::kNode, 3);
        Given(VariedParameter::kW, 4);
        Given(VariedParameter::kI, 2);
        // epoch - tp and 1 - e from the texts, exactly: a = q/(1-e) near e = 1 and M0
        // keep every digit (the rounding of e and tp alone moves them by 1e-19 e/|1-e|
        // and 2.4e-13 days).
        since_perihelion_ = ExactDifference(s_.epoch, s_.elements[5], epoch_ - x[5]);
        // For e = 0.99999999999999999999 the text gives 1 - e = 1e-20, where a subtraction of the
        // rounded number could give 0 or only a few right digits.
        one_minus_e_ = ExactDifference("1", s_.elements[1], 1 - x[1]);
        out_.notes.push_back("COM elements taken as e q tp node peri i unchanged, tp as the Julian date " +
                             s_.elements[5] + ", and the covariance reordered to them");
        break;
      }
      case ElementKind::kCartesian: {
        const CartesianState state{x[0], x[1], x[2], x[3], x[4], x[5]};
        // Also returns the time since perihelion directly, which spares M0 the subtraction of two
        // large dates.
        CometaryFromCartesian(state, epoch_, kGaussGm, el, j, since_perihelion_, status);
        if (status != 0) {
          return Fail("the CAR state" + at +
                      " gives no orbit whose covariance can be converted (a radial, circular or equatorial orbit, "
                      "or values out of range)");
        }
        out_.notes.push_back("CAR state converted to e q tp node peri i with GM = k^2 (k = 0.01720209895), tp the "
                             "perihelion passage nearest the epoch, and the covariance by the conversion's Jacobian, "
                             "C' = J C J^T");
        break;
      }
    }
    if (status != 0) {
      return Fail(s_.kind_word + " elements" + at + " give no orbit whose covariance can be converted");
    }
    // Entries whose text Given has kept are left alone by these calls, so the value always matches
    // the digits that will be written.
    Set(VariedParameter::kE, el.e);
    Set(VariedParameter::kQ, el.q);
    Set(VariedParameter::kTp, el.tp);
    Set(VariedParameter::kNode, el.node);
    Set(VariedParameter::kW, el.w);
    Set(VariedParameter::kI, el.i);
    // Has to follow the switch, which assigns since_perihelion_, and precede DeriveAAndM0. That
    // method passes this interval on with a 0 in place of tp, so the size of a Julian date takes
    // no digits from it.
    since_perihelion_ += shift_;  // M0 at the epoch written
    if (!a_known || !m_known) DeriveAAndM0(el);
    jacobian_ = j;
    return true;
  }

  // a - b of two decimal texts, exactly, as the nearest Real (`otherwise` when a
  // text is none).
  static Real ExactDifference(const std::string& a, const std::string& b, Real otherwise) {
    // Negates b by its sign character, so that a sum of texts does the subtraction: "5" and "+5"
    // become "-5", and "-5" becomes "5". Epoch 2456708.5 less tp 2456700.25 thus gives 8.25.
    const std::string negated = b[0] == '-' ? b.substr(1) : "-" + (b[0] == '+' ? b.substr(1) : b);
    std::string difference;
    return DecimalSum(a, negated, difference) ? ExactReal(difference) : otherwise;
  }

  // a and M0 for COM and CAR, which have neither: as the database's are derived.
  void DeriveAAndM0(const ConicElements& el) {
    // Returning here on exactly 1 also keeps the division by 1 - e below from having a zero
    // divisor.
    if (el.e == 1) {
      out_.values[kEntryA] = 0;
      out_.values[kEntryM0] = 0;
      out_.notes.push_back("e = 1 (parabolic orbit): no semi-major axis or mean anomaly exists, so 0 is written for "
                           "a and M0 (the program only shows them)");
      return;
    }
    // A COM file states e, so the exact 1 - e from its text is used; for CAR, e is itself computed
    // and there is no text to go back to. With q = 0.25 and e = 1.2, a is 0.25 / -0.2 = -1.25,
    // negative as for any hyperbola.
    const Real a = s_.kind == ElementKind::kCometary ? el.q / one_minus_e_ : SemiMajorAxisFromPerihelion(el.e, el.q);
    out_.values[kEntryA] = a;
    // M0 = n (epoch - tp), from the time since perihelion before tp's rounding.
    out_.values[kEntryM0] = GaussMeanAnomalyDegrees(a, el.e, 0, since_perihelion_);
    const std::string values =
        "a = " + ReadableText(a) + ", M0 = " + ReadableText(out_.values[kEntryM0]);
    out_.notes.push_back(el.e < 1 ? "a and M0 derived (a = q/(1-e), M0 = n(epoch - Tp) mod 360, n = 0.01720209895 "
                                    "a^-1.5 rad/day): " + values
                                  : "e > 1 (hyperbolic orbit): a and M0 derived as the hyperbolic values (a = "
                                    "q/(1-e) < 0; M0 = n(epoch - Tp), not reduced mod 360, n = 0.01720209895 |a|^-1.5 "
                                    "rad/day): " + values);
  }

  // Works in the file's row order up to the last step: select the kept rows, apply the Jacobian,
  // change the parameters' units, then permute. out_.varied and out_.covariance are filled
  // together, so varied[r] names the parameter of row r and column r.
  bool Covariance() {
    // The kept rows and columns of the file's covariance (the marginal), the
    // elements' Jacobian with ones for the parameters, then the parameters scaled.
    const int dk = static_cast<int>(keep_.size());
    std::vector<Real> c(static_cast<std::size_t>(dk * dk)), c_low(c.size());
    for (int r = 0; r < dk; ++r) {
      for (int k = 0; k < dk; ++k) {
        // keep_ gives the row and column in the file's larger matrix. With d_ = 8 and row 7 kept
        // as the seventh, r = 6 and k = 0 read index 7 * 8 + 0 = 56.
        const std::size_t from = static_cast<std::size_t>(keep_[r] * d_ + keep_[k]);
        c[static_cast<std::size_t>(r * dk + k)] = file_cov_[from];
        c_low[static_cast<std::size_t>(r * dk + k)] = file_cov_low_[from];
      }
    }
    // The blocks between elements and parameters stay zero: the converted elements depend on the
    // file's six elements alone, and the parameters pass through unchanged.
    std::vector<Real> j(static_cast<std::size_t>(dk * dk), Real(0));
    for (int r = 0; r < 6; ++r) {
      for (int k = 0; k < 6; ++k) j[static_cast<std::size_t>(r * dk + k)] = jacobian_[r][k];
    }
    for (int r = 6; r < dk; ++r) j[static_cast<std::size_t>(r * dk + r)] = 1;
    // The low parts go in as well, so that the digits of the file's texts beyond one Real can
    // count where large terms nearly cancel.
    std::vector<Real> converted = TransformCovariance(j, dk, c, c_low, dk);
    // A parameter in units of 10^-p au/d^2: its row and column divided by 10^p, the
    // variance by 10^2p, each entry by one exact power of ten (10^20 < 2^67 has a
    // 47-bit odd part), so one correctly rounded division.
    std::vector<Real> unit(static_cast<std::size_t>(dk), Real(1));
    for (int r = 6; r < dk; ++r) {
      const int power = s_.parameters[static_cast<std::size_t>(keep_[r] - 6)].power_of_ten;
      // A power_of_ten of -10 gives a unit of 1e10, and a power of 0 gives 1, which changes
      // nothing.
      unit[static_cast<std::size_t>(r)] = ScaleByPowerOfTen(1, -power);
    }
    for (int r = 0; r < dk; ++r) {
      for (int k = 0; k < dk; ++k) {
        // With a unit of 1e10, the parameter's covariance with an element is divided by 1e10 and
        // its variance by 1e20: 0.5 becomes 0.5e-10 and 25 becomes 25e-20.
        const Real divisor = unit[static_cast<std::size_t>(r)] * unit[static_cast<std::size_t>(k)];
        if (divisor != 1) converted[static_cast<std::size_t>(r * dk + k)] /= divisor;
      }
    }
    // Rows in the input's order: e q tp node w i, then A1 A2 A3 as present.
    std::vector<int> entry_of(static_cast<std::size_t>(dk));
    // The first six rows of the Jacobian are e q tp node w i, the same order as parameter entries
    // 0 to 5, so there the row number is the entry.
    for (int r = 0; r < dk; ++r) {
      entry_of[static_cast<std::size_t>(r)] =
          r < 6 ? r : s_.parameters[static_cast<std::size_t>(keep_[r] - 6)].entry;
    }
    std::vector<int> order(static_cast<std::size_t>(dk));
    // order[output row] is the row of `converted` that belongs there. If the file lists A2 before
    // A1, rows 6 and 7 hold A2 and A1, so order[6] = 7 and order[7] = 6. Parameters has ruled out
    // duplicates and entries without a row, so each place is filled exactly once.
    for (int r = 0; r < dk; ++r) {
      order[static_cast<std::size_t>(VariedRowOf(kParameters[entry_of[static_cast<std::size_t>(r)]], dk))] = r;
    }
    out_.covariance.assign(static_cast<std::size_t>(dk * dk), 0);
    for (int r = 0; r < dk; ++r) {
      out_.varied.push_back(entry_of[static_cast<std::size_t>(order[static_cast<std::size_t>(r)])]);
      for (int k = 0; k < dk; ++k) {
        out_.covariance[static_cast<std::size_t>(r * dk + k)] =
            converted[static_cast<std::size_t>(order[static_cast<std::size_t>(r)] * dk +
                                               order[static_cast<std::size_t>(k)])];
      }
    }
    // Finite inputs can still overflow in the products with the Jacobian, and an infinity or NaN
    // must not reach the writer.
    for (Real v : out_.covariance) {
      if (!std::isfinite(v)) return Fail("the covariance" + Where() + " converted to e q tp node peri i is not finite");
    }
    return true;
  }

  // Puts the notes that came with the solution before those of the conversion, so it has to run
  // after the stages that add notes. H is passed on unchecked; WriteConvertedSolution tests it.
  bool Caption() {
    out_.h = s_.h;
    out_.caption = (s_.object.empty() ? std::string("unnamed object") : s_.object) + ", " + s_.source + " " +
                   s_.kind_word + ", covariance at JD " + s_.epoch + " (" + s_.epoch_shown + ")";
    std::vector<std::string> notes = s_.notes;
    notes.insert(notes.end(), out_.notes.begin(), out_.notes.end());
    out_.notes = std::move(notes);
    return true;
  }

  // An entry given by the file unchanged: its text (when the input stage reads all
  // its digits) and its value.
  void Given(int entry, int field, Real value) {
    const std::string& text = s_.elements[static_cast<std::size_t>(field)];
    out_.values[static_cast<std::size_t>(entry)] = value;
    out_.texts[static_cast<std::size_t>(entry)] = SignificantDigits(text) <= 18 ? WithLeadingZero(text) : "";
  }
  // For the elements whose parameter and entry number are the same; a and M0 go through the other
  // overload with kEntryA and kEntryM0.
  void Given(VariedParameter p, int field) {
    Given(static_cast<int>(p), field, elements_[static_cast<std::size_t>(field)]);
  }
  // A text that is not empty means Given has stored this entry. One given with more than 18 digits
  // has an empty text and takes the converted value here.
  void Set(VariedParameter p, Real value) {
    const std::size_t entry = static_cast<std::size_t>(p);
    if (out_.texts[entry].empty()) out_.values[entry] = value;
  }

  // Looked up by name at compile time, so the entries of a and M0 follow the parameter table if
  // its order changes.
  static constexpr int kEntryA = ParameterNamed("a");
  static constexpr int kEntryM0 = ParameterNamed("m0");

  const ProviderSolution& s_;
  ConvertedSolution& out_;
  std::string& error_;
  // The dimension of the file's covariance, removed parameters included; the size after removal is
  // that of keep_.
  int d_ = 6;
  std::array<Real, 6> elements_{};
  Real epoch_ = 0;
  std::vector<Real> file_cov_;
  std::vector<Real> file_cov_low_;  // the rest of each entry's text beyond file_cov_ (RealPair)
  std::vector<int> keep_;  // the file's rows kept: the six elements, then the parameters kept
  // Rows e q tp node w i, columns the file's six elements in the order of kKindFields.
  ElementJacobian jacobian_{};
  Real since_perihelion_ = 0;  // epoch - tp, days (COM and CAR)
  Real one_minus_e_ = 0;       // 1 - e (COM)
  Real shift_ = 0;             // the epoch written less the file's, days (Epoch)
};

}  // namespace

// When it returns false, `error` holds the message and `converted` may be half filled, so it must
// not be written.
bool ConvertSolution(const ProviderSolution& solution, ConvertedSolution& converted, std::string& error) {
  return Converter(solution, converted, error).Run();
}

// Sets result.ok only at the very end; each early return leaves an error message instead. It
// expects the texts, values, varied entries and covariance as ConvertSolution leaves them.
ImportResult WriteConvertedSolution(const ConvertedSolution& c) {
  ImportResult result;
  std::vector<std::string> notes = c.notes;
  // No diameter is written: the epoch may take character 14 (ConvertSolution made it fit).
  const std::optional<std::string> epoch = FieldText(c.epoch, kEpochWidthWithoutDiameter);
  if (!epoch) {
    result.error = "the epoch JD " + Printable(c.epoch) + " is longer than " +
                   std::to_string(kEpochWidthWithoutDiameter) + " characters and would run into the diameter's "
                   "columns 15 to 22 of line 1";
    return result;
  }
  // Starts as blanks up to the end of the magnitude's columns, so whatever is not filled in below
  // reads as blank. The epoch starts in the first column.
  std::string line1(kMagnitudeEnd, ' ');
  line1.replace(0, epoch->size(), *epoch);
  notes.push_back("the file has no diameter: columns 15 to 22 of line 1 are blank, read as 0");
  if (c.h && IsDecimalNumberText(*c.h) && IsFiniteAsReal(*c.h)) {
    // The file's own digits are used when they fit and rounded only when they do not: 17.4567 has
    // 7 characters and becomes 17.46.
    std::optional<std::string> text = FieldText(*c.h, kMagnitudeWidth);
    if (!text) {
      text = RoundedToWidth(*c.h, kMagnitudeWidth);
      if (text) {
        notes.push_back("H " + *c.h + " is written as " + *text + ": columns 25 to 29 of line 1 hold 5 characters "
                        "(the program shows H and copies it to the clone file)");
      }
    }
    if (text) {
      PutRightAligned(line1, *text, kMagnitudeEnd);
    } else {
      notes.push_back("H " + Printable(*c.h) + " does not fit columns 25 to 29 of line 1: they are blank, so the "
                      "program uses 20");
    }
  } else {
    notes.push_back("the file has no H: columns 25 to 29 of line 1 are blank, so the program uses 20");
  }

  // The file's text is preferred wherever one was kept, so an element that was not converted
  // reaches the input file with its own digits.
  std::array<std::string, kParameterCount> elements;
  for (std::size_t entry = 0; entry < elements.size(); ++entry) {
    // An absent A1..A3 is 0, which ReadableText writes "0".
    elements[entry] = c.texts[entry].empty() ? ReadableText(c.values[entry]) : c.texts[entry];
  }

  const int n = static_cast<int>(c.varied.size());
  std::vector<std::string> labels;
  for (int entry : c.varied) labels.push_back(CovarianceLabel(entry));
  std::vector<std::vector<std::string>> rows(static_cast<std::size_t>(n));
  // Holds the matrix as it will be parsed from the written texts, so that the test below judges
  // what the program will read and not the numbers in memory.
  std::vector<Real> read_back(static_cast<std::size_t>(n * n));
  for (int r = 0; r < n; ++r) {
    for (int k = 0; k < n; ++k) {
      // The lower triangle repeats the upper one's texts: symmetric as read.
      const std::size_t at = static_cast<std::size_t>(r <= k ? r * n + k : k * n + r);
      // Below the diagonal k is less than r, so row k is already complete and its text can be
      // copied. This needs the rows to be built in increasing order.
      std::string text = r <= k ? ReadableText(c.covariance[at]) : rows[static_cast<std::size_t>(k)][static_cast<std::size_t>(r)];
      read_back[static_cast<std::size_t>(r * n + k)] = ParseNumber(text);
      rows[static_cast<std::size_t>(r)].push_back(std::move(text));
    }
  }
  // The file's matrix has passed the same test, so a failure here comes from the digits lost in
  // the conversion or in writing the texts.
  if (!PositiveDefinite(read_back, n)) {
    result.error = "the covariance converted to " + Joined(labels) +
                   " is not positive definite as the input file holds it (the conversion lost it to rounding: "
                   "a nearly singular covariance)";
    return result;
  }
  // The labels stand in the order of the covariance's rows.
  std::string caption = c.caption + ": " + Joined(labels);
  if (!c.removed.empty()) caption += " (" + Joined(c.removed, ", ") + " removed)";
  result.file_text = InputFileText(line1, elements, Printable(caption), rows);
  result.notes = std::move(notes);
  result.parameter_count = n;
  result.labels = labels;
  result.epoch = *epoch;
  result.ok = true;
  return result;
}

// Adds the texts in decimal, so no digit of the epoch is lost: 56708.026263277 becomes
// 2456708.526263277. Returns false when DecimalSum cannot add them.
bool JulianDateOfMjd(std::string_view mjd, std::string& jd) { return DecimalSum(mjd, "2400000.5", jd); }

std::string EpochNote(const std::string& shown, const std::string& jd, bool tt) {
  std::string note = "the epoch " + Printable(shown) + " is JD " + jd;
  // Looks for MJD at the very start of the shown text only, so an epoch given in another form gets
  // no conversion remark.
  if (shown.rfind("MJD", 0) == 0) note += " (JD = MJD + 2400000.5, exactly)";
  // The flag adds words only; the date itself is not shifted between the time scales.
  if (tt) note += "; TT is taken as TDB (the two differ by less than 2 ms)";
  return note;
}

namespace {

// A name as --object matches it: its letters and digits, in upper case.
std::string NameKey(const std::string& name) {
  // Blanks, brackets and hyphens do not count: "(433) Eros" and "433 eros" both give 433EROS.
  // Bytes from 128 up are kept, so a name in a non-Latin script does not shrink to nothing. The
  // cast to unsigned char is needed because isalnum and toupper are undefined for negative values.
  std::string key;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || u >= 128) key += static_cast<char>(std::toupper(u));
  }
  return key;
}

// True when `wanted` names one of `names`.
bool NamesObject(const std::string& wanted, const std::vector<std::string>& names) {
  const std::string key = NameKey(wanted);
  // A wanted name without letters or digits has an empty key and would otherwise match any name
  // that also reduces to nothing.
  if (key.empty()) return false;
  for (const std::string& name : names) {
    // The whole key must agree: "433" does not find "433 Eros" unless 433 is listed as a name of
    // its own.
    if (NameKey(name) == key) return true;
  }
  return false;
}

// Keeps a message to one readable line: of six names it gives the first five and then ", ...".
std::string FirstNames(const std::vector<std::string>& names) {
  constexpr std::size_t kShown = 5;
  std::vector<std::string> shown;
  for (std::size_t k = 0; k < names.size() && k < kShown; ++k) shown.push_back(Printable(names[k]));
  std::string text = Joined(shown, ", ");
  if (names.size() > kShown) text += ", ...";
  return text;
}

}  // namespace

// names[k] lists what object k may be called and shown[k] is how messages show it, so both lists
// must run in the same order. The result is the object's index, or -1 with `error` set. If several
// objects match, the first wins.
int ChosenObject(const std::vector<std::vector<std::string>>& names, const std::vector<std::string>& shown,
                 const std::optional<std::string>& object, std::string& error) {
  if (object) {
    for (std::size_t k = 0; k < names.size(); ++k) {
      if (NamesObject(*object, names[k])) return static_cast<int>(k);
    }
    error = "the file holds no object " + Printable(*object) + " (it holds " +
            (shown.size() == 1 ? Printable(shown[0]) : std::to_string(shown.size()) + ": " + FirstNames(shown)) + ")";
    return -1;
  }
  // Without a chosen name, one object is taken as it is and several are an error. An empty list
  // also ends in 0, so the caller must make sure there is an object before using the index.
  if (shown.size() > 1) {
    error = "the file holds " + std::to_string(shown.size()) + " objects (" + FirstNames(shown) +
            "): choose one with --object NAME";
    return -1;
  }
  return 0;
}
