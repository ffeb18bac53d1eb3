// An orbit solution from a provider whose elements are not the input file's: an
// OrbFit element file (ESA's NEO Coordination Centre, NEODyS, AstDyS) or the Minor
// Planet Center's mpc_orb.json. The readers (import/oef_file.h, import/mpc_orb.h)
// give its texts as a ProviderSolution; ConvertSolution turns it into the program's
// e q tp node w i with the covariance carried by the conversion's Jacobian;
// WriteConvertedSolution makes the input file.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/elements.h"
#include "core/real.h"
#include "import/sbdb_import.h"

enum class ElementKind {
  kKeplerian,    // a e i node w M (OrbFit's KEP)
  kEquinoctial,  // a h k p q lambda (EQU)
  kCometary,     // q e i node w tp (COM; tp a Julian date here)
  kCartesian,    // x y z vx vy vz, J2000 ecliptic, au and au/d (CAR)
};

// A parameter of the solution beyond the six elements: a row and column of its
// covariance, after the elements'.
struct ProviderParameter {
  std::string name;  // as notes and messages name it: "A2", "the area-to-mass ratio", "yarkovsky"
  int entry = -1;    // its entry of kParameters (A1, A2 or A3); -1: the input file has no place for it
  std::string value;     // its value in the file's unit, as the file writes it
  int power_of_ten = 0;  // the file's unit is 10^power_of_ten of the program's (A2 in 1e-10 au/d^2: -10)
  std::string removed_because;  // entry -1: why, for the note ("the input file has no place for it")
};

struct ProviderSolution {
  std::string source;  // "OrbFit element file (OEF 2.0)", ...
  std::string object;  // the object's name as the file gives it
  ElementKind kind = ElementKind::kKeplerian;
  std::string kind_word;                // "KEP", "EQU", "COM", "CAR"
  std::array<std::string, 6> elements;  // the kind's six, in its order, as written (COM's tp: a JD)
  std::string epoch;                    // the epoch as a Julian date, the exact decimal text
  std::string epoch_shown;              // as the file gives it: "MJD 61000.000000000 TDT"
  std::vector<ProviderParameter> parameters;
  // The full covariance, row-major, (6 + parameters) squared: the elements in the
  // kind's order, then the parameters; angles in degrees. Texts as written.
  std::vector<std::string> covariance;
  std::optional<std::string> h;    // the absolute magnitude, when the file has one
  std::vector<std::string> notes;  // the reader's own
};

// The solution in the program's terms, before its texts are written.
struct ConvertedSolution {
  std::string caption;  // line 13 of the input file, before the labels
  std::string epoch;    // the Julian date's exact text
  Real epoch_value = 0;
  // By entry of kParameters: the value, and the file's own text when it is
  // written unchanged (otherwise empty: the value is written by ReadableText).
  std::array<Real, kParameterCount> values{};
  std::array<std::string, kParameterCount> texts;
  std::vector<int> varied;       // the entries the covariance varies, in its order (e q Tp node w i, A1..A3)
  std::vector<Real> covariance;  // varied.size() squared, row-major
  std::vector<std::string> removed;  // the parameters left out of the covariance, by name
  std::optional<std::string> h;
  std::vector<std::string> notes;
};

// ConvertSolution: what, inputs, outputs, status.
//   What: checks every text (a decimal number, finite), checks the file's covariance
//   (positive definite, by CholDec), removes the rows and columns of the parameters
//   the input file has no place for (their exact marginal), turns the elements into
//   e q tp node w i (orbit/element_jacobians.h: KEP and EQU with OrbFit's k,
//   kGaussK; CAR with GM = k^2, kGaussGm), carries the covariance through the
//   Jacobian (C' = J C J^T, the covariance's texts to 128 bits), scales the
//   non-gravitational parameters to au/d^2 (a division by a power of ten, correctly
//   rounded; their values by moving the decimal point), derives a and M0 where the
//   kind lacks them, and notes each step.
//   Status: false with one line in `error` for a text that is no decimal number, a
//   covariance that is not positive definite, elements that make no orbit of their
//   kind or whose Jacobian has no finite form (circular, equatorial), a set of
//   non-gravitational parameters the input file cannot vary, or one of value 0.
bool ConvertSolution(const ProviderSolution& solution, ConvertedSolution& converted, std::string& error);

// WriteConvertedSolution: the input file of a converted solution: line 1 (the epoch,
// no diameter, H rounded to its five columns when it has more digits, with a note),
// lines 2 to 12, the caption with the labels, and the covariance rows, every value
// computed written by ReadableText. Fails, with `error` set in the result, when the
// epoch does not fit its 13 columns, or the covariance as the input stage will read
// it back is not positive definite.
ImportResult WriteConvertedSolution(const ConvertedSolution& converted);

// The Julian date of a modified Julian date's decimal text, exactly: JD = MJD +
// 2400000.5 in decimal arithmetic. False where DecimalSum is: a text that is no
// decimal number, or a sum of more than 4096 digits ("beyond any date").
bool JulianDateOfMjd(std::string_view mjd, std::string& jd);

// The note on an epoch given as `shown` ("MJD 61000.000000000 TDT"), the Julian
// date `jd`; `tt` when its time scale is TT (TDT), taken as TDB.
std::string EpochNote(const std::string& shown, const std::string& jd, bool tt);

// ChosenObject: the index of the object `object` (--object) names among a file's
// objects, or without `object` of its only one. names[k] holds every name object k
// goes by, shown[k] how messages show it (both one entry an object, at least one).
// A name matches by its letters and digits, case aside ("2024 YR4", "2024yr4" and
// "(2024 YR4)" are one name). -1, with one line in `error`, for a file of several
// objects and no `object` (their count and first names), or an `object` that names
// none of them.
int ChosenObject(const std::vector<std::vector<std::string>>& names, const std::vector<std::string>& shown,
                 const std::optional<std::string>& object, std::string& error);
