/*
 * Builds the text of an input file from a parsed answer, and runs the import command from reading
 * the bytes to the exit status. The Builder is a chain of checks that stops at the first failure;
 * the links leave state for later ones, above all index_, which ties a parameter's slot to its row
 * in the answer's covariance. Numbers are parsed to be tested and compared, but what is written is
 * carried as text. ImportCommand finishes the import in memory before it opens the output, so a
 * refused answer changes no file.
 */
#include "import/sbdb_import.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/elements.h"
#include "core/printable.h"
#include "core/exit_status.h"
#include "import/answer_import.h"
#include "import/decimal_text.h"
#include "import/derived_elements.h"
#include "import/input_file_text.h"
#include "input/number_parse.h"
#include "platform/output_file.h"
#include "platform/standard_descriptors.h"
#include "platform/whole_file.h"

namespace {

// A slot for each parameter the input file can vary: the VariedParameter's value.
constexpr int kSlots = kMaxVariedParameters;

// A slot, the enumerator's value and the parameter's entry in element_ are one and the same
// number; the casts here and in Element rely on it, so the enumeration and the start of
// kParameters have to keep the same order.
VariedParameter ParameterOf(int slot) { return static_cast<VariedParameter>(slot); }
int SlotOf(VariedParameter p) { return static_cast<int>(p); }

// The entries of kParameters that the import derives when the answer lacks them.
constexpr int kEntryA = ParameterNamed("a");
constexpr int kEntryM0 = ParameterNamed("m0");
// An entry of -1 would index element_ out of its bounds, so a name missing from the table stops
// the build instead.
static_assert(kEntryA >= 0 && kEntryM0 >= 0, "kParameters has a and m0");

// The slot of a covariance label, or -1 when the input file has no place for the
// parameter. node/om and peri/w name the same parameters.
int SlotOf(const std::string& label) {
  if (label == "om") return SlotOf(VariedParameter::kNode);
  if (label == "w") return SlotOf(VariedParameter::kW);
  for (int slot = 0; slot < kSlots; ++slot) {
    if (label == CovarianceLabel(slot)) return slot;
  }
  return -1;
}

std::string Quoted(std::string_view text) {
  std::string result = "\"";
  result += Printable(text);
  result += '"';
  return result;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string result;
  for (const std::string& w : words) {
    if (!result.empty()) result += ' ';
    result += Printable(w);
  }
  return result;
}

// An element of a list by its name or its label.
const SbdbElement* FindElement(const std::vector<SbdbElement>& list, std::initializer_list<const char*> names) {
  // The list is the outer loop: the earliest entry that matches any of the names wins, whatever
  // the order of the names. The pointer leads into the caller's list and is good only as long as
  // that list.
  for (const SbdbElement& element : list) {
    for (const char* name : names) {
      if (element.name == name || element.label == name) return &element;
    }
  }
  return nullptr;
}

const SbdbModelPar* FindModelPar(const std::vector<SbdbModelPar>& list, const std::string& name) {
  for (const SbdbModelPar& par : list) {
    if (par.name == name) return &par;
  }
  return nullptr;
}

// Good for one use: Build moves the result out. It keeps references to the answer and its
// covariance, not copies, so the answer has to outlive it.
class Builder {
 public:
  explicit Builder(const SbdbAnswer& answer) : answer_(answer), cov_(answer.covariance) {}

  ImportResult Build() {
    // The order is part of the design. CheckMatrix proves that each cell exists, so later steps
    // dereference cells without a test; MapLabels fills index_ for NonGravitational; PickElements
    // sets epoch_ for FirstLine; and WriteFile has no failure path of its own because all of them
    // have passed.
    if (CheckMatrix() && MapLabels() && NonGravitational() && PickElements() && FirstLine()) WriteFile();
    return std::move(result_);
  }

 private:
  // Returns false so that a check can end with "return Fail(...)", which stores the message and
  // breaks the chain in Build at once.
  bool Fail(std::string message) {
    result_.ok = false;
    result_.error = std::move(message);
    return false;
  }

  // A value that must be a decimal number; `what` names it in the message.
  bool Decimal(const NumberField& value, const std::string& what) {
    // From the plainest fault to the subtlest: no value, a text that is no number, then a number
    // too large to hold. "1e5000" passes the second test and is caught by the third. After true,
    // the field may be dereferenced.
    if (!value) return Fail(what + " is missing");
    if (!IsDecimalNumberText(*value)) return Fail(what + " is not a decimal number: " + Quoted(*value));
    if (!IsFiniteAsReal(*value)) {
      return Fail(what + " is " + Printable(*value) + ", beyond the range of the program's numbers (about 1.19E+4932)");
    }
    return true;
  }

  bool CheckMatrix() {
    const std::size_t n = cov_.labels.size();
    // The shape comes first, rows and then the length of each, because the comparison of mirrored
    // cells below indexes both [r][c] and [c][r] with no bounds check.
    if (cov_.data.size() != n) {
      return Fail("the covariance is not square: " + std::to_string(n) + " labels but " +
                  std::to_string(cov_.data.size()) + " rows");
    }
    for (std::size_t r = 0; r < n; ++r) {
      if (cov_.data[r].size() != n) {
        return Fail("the covariance is not square: row " + std::to_string(r + 1) + " holds " +
                    std::to_string(cov_.data[r].size()) + " values, not " + std::to_string(n));
      }
      for (std::size_t c = 0; c < n; ++c) {
        const std::string where = "covariance row " + std::to_string(r + 1) + ", column " + std::to_string(c + 1);
        if (!Decimal(cov_.data[r][c], where)) return false;
        // The one byte added makes the limit strict: a text of exactly kMaxFieldBytes bytes is
        // refused.
        if (cov_.data[r][c]->size() + 1 > kMaxFieldBytes) return Fail(where + " is too long for the input file");
      }
    }
    // Compared as the input stage will read them.
    for (std::size_t r = 0; r < n; ++r) {
      // Only cells above the diagonal are visited, each against its mirror image. Numbers are
      // compared and not texts, so 1.50 agrees with 1.5, but there is no tolerance: two values
      // that parse differently are refused.
      for (std::size_t c = r + 1; c < n; ++c) {
        if (ParseNumber(*cov_.data[r][c]) != ParseNumber(*cov_.data[c][r])) {
          return Fail("the covariance is not symmetric: row " + std::to_string(r + 1) + ", column " +
                      std::to_string(c + 1) + " holds " + Printable(*cov_.data[r][c]) + " but row " +
                      std::to_string(c + 1) + ", column " + std::to_string(r + 1) + " holds " +
                      Printable(*cov_.data[c][r]));
        }
      }
    }
    return true;
  }

  bool MapLabels() {
    // The member's initializer leaves zeros, and 0 is a real row, the answer's first; without this
    // fill an absent parameter would seem to have it.
    index_.fill(-1);
    for (std::size_t k = 0; k < cov_.labels.size(); ++k) {
      const std::string& label = cov_.labels[k];
      const int slot = SlotOf(label);
      if (slot < 0) {
        // The label's position gets into no slot of index_, and WriteFile reads the matrix through
        // index_ alone; that is all it takes to remove the row and the column.
        dropped_.push_back(label);
        continue;
      }
      // Two different spellings can meet here as well as a repeated one: "node" and "om" share a
      // slot, and taking the later one would silently discard a row.
      if (index_[slot] >= 0) {
        return Fail("the covariance names one parameter twice: " + Quoted(cov_.labels[index_[slot]]) + " and " +
                    Quoted(label));
      }
      index_[slot] = static_cast<int>(k);
    }
    // Gathered before failing, so that one message names all the orbital parameters that are
    // absent.
    std::vector<std::string> missing;
    for (int slot = 0; slot < kOrbitalParameters; ++slot) {
      if (index_[slot] < 0) missing.push_back(CovarianceLabel(slot));
    }
    if (!missing.empty()) {
      return Fail("the covariance's labels lack " + Joined(missing) + " (labels: " + Joined(cov_.labels) + ")");
    }
    for (const std::string& label : dropped_) {
      result_.notes.push_back(Printable(label) +
                              " is estimated but the input file has no place for it: its row and column are removed "
                              "(the rest is its exact marginal)");
    }
    return true;
  }

  // The input stage varies every A1..A3 that is not 0, as A2; A1 A2; or A1 A2 A3.
  bool NonGravitational() {
    // The set is one the input file varies when a covariance of its size has a row
    // for each of its parameters.
    bool layout_ok = true;
    // VariedRow gives a parameter's row in a covariance of the given size, or a negative number if
    // that size has none for it. Six elements and A2 make 7 rows, a known layout. Six and A1 also
    // make 7, but there the seventh row belongs to A2, so A1 has no row and the set is refused.
    // This also guarantees WriteFile a valid row for each slot.
    for (int slot = 0; slot < kSlots; ++slot) {
      if (index_[slot] >= 0 && VariedRow(ParameterOf(slot), ParameterCount()) < 0) layout_ok = false;
    }
    if (!layout_ok) {
      std::vector<std::string> estimated;
      for (int slot = kOrbitalParameters; slot < kSlots; ++slot) {
        if (index_[slot] >= 0) estimated.push_back(CovarianceLabel(slot));
      }
      return Fail("the covariance estimates " + Joined(estimated) +
                  ", a set the input file cannot vary: it varies every non-zero A1..A3 and knows only A2, A1 A2, "
                  "or A1 A2 A3");
    }
    // Estimated and fixed parameters need opposite values. An estimated one must be non-zero, or
    // the input stage would not vary it and the covariance would have a row too many. A fixed one
    // must be zero, or the input stage would vary it with no row to draw from.
    for (int slot = kOrbitalParameters; slot < kSlots; ++slot) {
      const std::string name = CovarianceLabel(slot);
      const SbdbModelPar* par = FindModelPar(answer_.model_pars, name);
      if (index_[slot] >= 0) {
        if (par == nullptr || !par->value) {
          return Fail(name + " is estimated but the answer's orbit.model_pars holds no value for it");
        }
        if (!Decimal(par->value, "the value of " + name)) return false;
        if (ParseNumber(*par->value) == 0) {
          return Fail(name + " is estimated but its value is " + Printable(*par->value) +
                      ": the input file takes a 0 as an absent parameter and cannot vary it");
        }
        // Reached for estimated parameters alone; the others keep the "0" that MakeElements gave
        // them, which the input file reads as absent.
        element_[slot] = WithLeadingZero(*par->value);
      } else if (par != nullptr && par->value) {
        if (!Decimal(par->value, "the value of " + name)) return false;
        if (ParseNumber(*par->value) != 0) {
          return Fail(name + " = " + Printable(*par->value) +
                      " is in the model but not estimated: the input file varies every non-zero A1..A3, so it "
                      "cannot hold a fixed one");
        }
      }
    }
    return true;
  }

  bool PickElements() {
    // The epoch written is the covariance's, because the clones are drawn from that matrix around
    // elements that must belong to the same instant.
    if (!Decimal(cov_.epoch, "the covariance's epoch")) return false;
    epoch_ = *cov_.epoch;
    const std::vector<SbdbElement>* source = nullptr;
    // The covariance's own elements are preferred without comparing epochs. The orbit's elements
    // serve only when both epochs parse to the same number, so 2461000.5 and 2461000.50 match;
    // pairing different epochs would centre the matrix on the wrong values.
    if (cov_.has_elements) {
      source = &cov_.elements;
    } else if (answer_.orbit_epoch && IsDecimalNumberText(*answer_.orbit_epoch) &&
               ParseNumber(*answer_.orbit_epoch) == ParseNumber(epoch_)) {
      source = &answer_.orbit_elements;
    } else {
      return Fail("the covariance is at JD " + Printable(epoch_) + " but the orbit's elements are at JD " +
                  (answer_.orbit_epoch ? Printable(*answer_.orbit_epoch) : std::string("(none given)")) +
                  ", and the answer holds no elements at JD " + Printable(epoch_) +
                  ": the two cannot be paired");
    }
    const std::string at = " at JD " + Printable(epoch_);
    struct Want {
      VariedParameter parameter;
      const char* name;   // the element's name
      const char* alias;  // its label, where the two differ
    };
    using P = VariedParameter;
    // The answer's name and label differ for two of the six, "om" with "node" and "w" with "peri";
    // where they agree the alias just repeats the name. The order of this table decides which
    // missing element is reported first, not where a value is stored.
    const Want wanted[] = {{P::kE, "e", "e"},       {P::kQ, "q", "q"},      {P::kI, "i", "i"},
                           {P::kNode, "om", "node"}, {P::kW, "w", "peri"}, {P::kTp, "tp", "tp"}};
    for (const Want& want : wanted) {
      const char* shown = ParameterOf(want.parameter).label;
      const SbdbElement* element = FindElement(*source, {want.name, want.alias});
      if (element == nullptr || !element->value) return Fail(std::string("the elements") + at + " have no " + shown);
      if (!Decimal(element->value, std::string(shown) + at)) return false;
      Element(want.parameter) = *element->value;
    }
    // References into element_, a fixed array: they stay valid while a and M0 are stored below, in
    // entries of their own.
    const std::string& e = Element(P::kE);
    const std::string& q = Element(P::kQ);
    // Values that make no orbit (the derivation of a and M0 would give NaN from them).
    if (ParseNumber(q) <= 0) {
      return Fail("q" + at + " is " + Printable(q) + ": the perihelion distance of an orbit is above 0");
    }
    if (ParseNumber(e) < 0) return Fail("e" + at + " is " + Printable(e) + ": an eccentricity is never below 0");
    // Unlike the six above, a and M0 may be absent, since they follow from the others. One that is
    // present but no decimal number is still refused, not replaced by a derived value.
    std::optional<std::string> a, m0;
    if (const SbdbElement* element = FindElement(*source, {"a"}); element != nullptr && element->value) {
      if (!Decimal(element->value, "a" + at)) return false;
      a = *element->value;
    }
    if (const SbdbElement* element = FindElement(*source, {"ma", "M"}); element != nullptr && element->value) {
      if (!Decimal(element->value, "M0" + at)) return false;
      m0 = *element->value;
    }
    // Both must be given to be taken as they are. Otherwise DeriveElements gets whichever was
    // found and supplies both texts and the note. By the relations in the help text, q = 1.2 and e
    // = 0.2 give a = 1.2 / 0.8 = 1.5. With a = 1 the daily motion is about 0.9856 degrees, so an
    // epoch 10 days before Tp gives M0 = -9.856, written modulo 360 as 350.144.
    if (a && m0) {
      element_[kEntryA] = *a;
      element_[kEntryM0] = *m0;
    } else {
      const DerivedElements derived = DeriveElements(e, q, Element(P::kTp), epoch_, a, m0);
      element_[kEntryA] = derived.a_text;
      element_[kEntryM0] = derived.m0_text;
      result_.notes.push_back(derived.note);
    }
    return true;
  }

  bool FirstLine() {
    // FieldText returns a text that fits the width, or nothing when no exact one does: a value is
    // refused sooner than rounded.
    const std::optional<std::string> epoch = FieldText(epoch_, kEpochWidth);
    if (!epoch) {
      return Fail("the epoch " + Printable(epoch_) + " is longer than " + std::to_string(kEpochWidth) +
                  " characters and would run into the diameter's columns 15 to 22 of line 1");
    }
    // A line of blanks up to the last column of H, into which the fields are laid. The replacement
    // is as long as what it replaces, so the columns behind it do not shift, and a field left out
    // stays blank.
    line1_ = std::string(kMagnitudeEnd, ' ');
    line1_.replace(0, epoch->size(), *epoch);
    if (answer_.diameter) {
      if (!Decimal(answer_.diameter, "the diameter")) return false;
      // The sign is taken from the text and not from the number, so "-0.0" would be refused as
      // well.
      if (answer_.diameter->front() == '-') {
        return Fail("the diameter " + Printable(*answer_.diameter) + " is negative (the input file would read it as a flag)");
      }
      const std::optional<std::string> text = FieldText(*answer_.diameter, kDiameterWidth);
      if (!text) {
        return Fail("the diameter " + Printable(*answer_.diameter) +
                    " does not fit columns 15 to 22 of line 1 (8 characters), and no shorter text is exact");
      }
      // Placed by its last column: "16.84" fills columns 18 to 22 and leaves 15 to 17 blank.
      PutRightAligned(line1_, *text, kDiameterEnd);
    } else {
      result_.notes.push_back("the answer has no diameter: columns 15 to 22 of line 1 are blank, read as 0");
    }
    if (answer_.absolute_magnitude) {
      if (!Decimal(answer_.absolute_magnitude, "H")) return false;
      // "10.31" fills the five columns exactly. "10.312" needs six and cannot be shortened without
      // changing its value, so the import fails. A negative H is not refused for its sign, unlike
      // the diameter.
      const std::optional<std::string> text = FieldText(*answer_.absolute_magnitude, kMagnitudeWidth);
      if (!text) {
        return Fail("H " + Printable(*answer_.absolute_magnitude) +
                    " does not fit columns 25 to 29 of line 1 (5 characters), and no shorter text is exact");
      }
      PutRightAligned(line1_, *text, kMagnitudeEnd);
    } else {
      result_.notes.push_back("the answer has no H: columns 25 to 29 of line 1 are blank, so the program uses 20");
    }
    return true;
  }

  void WriteFile() {
    std::array<std::string, kParameterCount> elements;
    // WithLeadingZero is applied to all entries here, so PickElements can store the answer's texts
    // just as they came.
    for (std::size_t entry = 0; entry < elements.size(); ++entry) elements[entry] = WithLeadingZero(element_[entry]);

    const int n = ParameterCount();
    // The permutation from written rows to the answer's rows. With the labels e q tp node peri i
    // DT A2, DT has no slot and 7 parameters remain; A2 is written as row 6 and order[6] is 7, its
    // place in the answer. Row 6 of the answer, DT's, does not occur in the list.
    std::vector<int> order(static_cast<std::size_t>(n));  // answer's row of each written row
    result_.labels.resize(static_cast<std::size_t>(n));
    for (int slot = 0; slot < kSlots; ++slot) {
      if (index_[slot] >= 0) {
        const auto row = static_cast<std::size_t>(VariedRow(ParameterOf(slot), n));
        order[row] = index_[slot];
        // The answer's own spelling is kept, so the caption and the closing message may show "om"
        // where the table of parameters says "node".
        result_.labels[row] = cov_.labels[static_cast<std::size_t>(index_[slot])];
      }
    }
    std::string caption = (answer_.object_name.empty() ? std::string("unnamed object") : answer_.object_name) +
                          ", orbit " + (answer_.orbit_id.empty() ? std::string("?") : answer_.orbit_id) +
                          ", covariance at JD " + epoch_ + ": " + Joined(result_.labels);
    if (!dropped_.empty()) caption += " (" + Joined(dropped_) + " removed)";

    std::vector<std::vector<std::string>> rows;
    // Rows and columns go through the same permutation, so each cell stays with its pair of
    // parameters and the matrix stays symmetric.
    for (int r : order) {
      std::vector<std::string>& row = rows.emplace_back();
      for (int c : order) row.push_back(WithLeadingZero(*cov_.data[r][c]));
    }
    result_.file_text = InputFileText(line1_, elements, Printable(caption), rows);
    result_.parameter_count = static_cast<int>(order.size());
    result_.epoch = line1_.substr(0, line1_.find(' '));
    result_.ok = true;
  }

  // The number of parameters the written covariance varies.
  int ParameterCount() const {
    // Each comparison adds 1 or 0. Valid once MapLabels has run; before that, index_ still holds
    // zeros and all slots would be counted.
    int n = 0;
    for (int answer_row : index_) n += answer_row >= 0;
    return n;
  }

  const SbdbAnswer& answer_;
  const SbdbCovariance& cov_;
  ImportResult result_;
  std::array<int, kSlots> index_{};  // answer's row and column of each slot, -1 when absent
  // Labels without a slot, in the answer's order, for the notes and for the caption's "removed"
  // list.
  std::vector<std::string> dropped_;
  std::string& Element(VariedParameter p) { return element_[static_cast<std::size_t>(p)]; }

  // The text of each line 2 to 12 of the input file, by entry of kParameters; a
  // non-gravitational parameter the covariance does not vary is 0 (absent).
  std::array<std::string, kParameterCount> element_ = MakeElements();
  // Static, since it runs while the object is still being constructed. Only the non-gravitational
  // slots get a text; the orbital ones, a and M0 start empty and are filled by PickElements.
  static std::array<std::string, kParameterCount> MakeElements() {
    std::array<std::string, kParameterCount> texts;
    for (int slot = kOrbitalParameters; slot < kSlots; ++slot) texts[static_cast<std::size_t>(slot)].push_back('0');
    return texts;
  }
  std::string epoch_;
  std::string line1_;
};

}  // namespace

// The Builder refers to the answer only within this one expression, and the result returned owns
// its texts.
ImportResult BuildInputFile(const SbdbAnswer& answer) { return Builder(answer).Build(); }

ImportResult ImportSbdbAnswer(std::string_view json) {
  SbdbAnswer answer;
  ImportResult result;
  if (!ReadSbdbAnswer(json, answer, result.error)) return result;
  return BuildInputFile(answer);
}

const char* ImportHelpText() {
  return
      "Usage: orbclone import ANSWER [--output FILE] [--object NAME]\n"
      "\n"
      "Makes an orbclone input file from a saved answer of one of the public sources\n"
      "of orbit solutions with covariances, recognised by its content:\n"
      "  - the small-body database's object look-up (JSON): every value is the\n"
      "    database's own decimal text, unchanged, and the covariance is paired with\n"
      "    the elements of its own epoch;\n"
      "  - an OrbFit element file (OEF 2.0) of ESA's NEO Coordination Centre or of\n"
      "    NEODyS/AstDyS: Keplerian (KEP), equinoctial (EQU), cometary (COM) or\n"
      "    Cartesian (CAR) elements, converted exactly with their covariance;\n"
      "  - the Minor Planet Center's mpc_orb.json (its COM block; CAR without one).\n"
      "\n"
      "  ANSWER               the saved answer ('-' reads standard input)\n"
      "  -o, --output FILE    write the input file to FILE (default: standard output);\n"
      "                       a failed import leaves no file and an older one untouched;\n"
      "                       /dev/stdout, /dev/stderr, /dev/fd/N are written through\n"
      "                       the descriptor, as '-' is (>> appends)\n"
      "      --object NAME    the object to take from a file of several (its name as\n"
      "                       the file gives it; blanks, case and parentheses aside);\n"
      "                       for a file of one, the import checks that it is NAME\n"
      "  -h, --help           show this text\n"
      "\n"
      "From the database to a clone file:\n"
      "  1. Ask the database for the object with its full covariance matrix, full\n"
      "     precision and physical parameters, and save the answer:\n"
      "       curl -o 433.json \\\n"
      "         'https://ssd-api.jpl.nasa.gov/sbdb.api?sstr=433&cov=mat&full-prec=true&phys-par=true'\n"
      "  2. Make the input file:\n"
      "       orbclone import 433.json --output eros.txt\n"
      "  3. Draw the clones, in a batch run:\n"
      "       orbclone --input eros.txt --output eros --count 1000\n"
      "     or run orbclone with no arguments and type eros.txt at its first prompt;\n"
      "     the clones are written to eros.KRT.\n"
      "\n"
      "The other sources, saved for a designation (numbers as 99942, provisional\n"
      "designations without blanks, as 2024YR4):\n"
      "  ESA NEOCC (Keplerian; .ke0 at the middle of the arc, .ke1 at the present day;\n"
      "  .eq0/.eq1 equinoctial):\n"
      "       curl -o 99942.ke1 \\\n"
      "         'https://neo.ssa.esa.int/PSDB-portlet/download?file=99942.ke1'\n"
      "  NEODyS (equinoctial; .ke0/.ke1 Keplerian):\n"
      "       curl -o 99942.eq1 'https://newton.spacedys.com/~neodys2/epoch/99942.eq1'\n"
      "  AstDyS (numbered asteroids, in folders of the number divided by 1000):\n"
      "       curl -o 11234.eq1 \\\n"
      "         'https://newton.spacedys.com/~astdys2/epoch/numbered/11/11234.eq1'\n"
      "  Minor Planet Center (its orbit look-up's answer, a list holding mpc_orb.json):\n"
      "       curl -X GET -H 'Content-Type: application/json' -d '{\"desig\": \"2062\"}' \\\n"
      "         -o 2062.json 'https://data.minorplanetcenter.net/api/get-orb'\n"
      "  then, as above: orbclone import 99942.ke1 --output apophis.txt\n"
      "\n"
      "What the import does:\n"
      "  - Epoch: the covariance's own epoch and elements are used when the answer has\n"
      "    them; otherwise the orbit's elements, but only when they are at the\n"
      "    covariance's epoch. Any other answer is refused, naming both epochs.\n"
      "  - a and M0 missing at that epoch are derived (a = q/(1-e), M0 = n(epoch - Tp)\n"
      "    mod 360, n = 0.01720209895 a^-1.5 rad/day) and a note says so; the program\n"
      "    only shows them. For e > 1 the hyperbolic a (< 0) and mean anomaly are\n"
      "    written, for e = 1 zeros.\n"
      "  - The covariance is reordered to e, q, Tp, node, w, i, A1, A2, A3 by moving\n"
      "    text. Estimated parameters the input file has no place for (DT, S0, RHO,\n"
      "    AMRAT, ...) are removed with their row and column, the exact marginal of\n"
      "    the rest; a note names each one.\n"
      "  - Non-gravitational values come from the answer's orbit.model_pars. The\n"
      "    input file varies A2; A1 A2; or A1 A2 A3: any other estimated set, or an\n"
      "    estimated parameter whose value is 0, is refused.\n"
      "  - Diameter (km) and H go to columns 15-22 and 25-29 of line 1; when the\n"
      "    answer has no H (comets), the columns stay blank and the program uses 20.\n"
      "  - OrbFit and mpc_orb files: the elements become e q Tp node w i by the\n"
      "    textbook relations with OrbFit's k = 0.01720209895 (n = k a^-1.5, GM = k^2\n"
      "    for CAR), Tp the perihelion passage nearest the epoch; the covariance by the\n"
      "    conversion's Jacobian, C' = J C J^T (angles in degrees). A2 in 1e-10 au/d^2\n"
      "    is multiplied by 1e-10. The area-to-mass ratio, and an mpc_orb coefficient\n"
      "    whose unit the file does not state, are removed (the exact marginal). The\n"
      "    epoch is JD = MJD + 2400000.5, TT taken as TDB (they differ by < 2 ms).\n"
      "    Computed values are written with the digits that read back nearest to\n"
      "    them; an H of three decimals is rounded to the five columns it has.\n"
      "    Refused: an empty answer (an unknown object), a truncated file, a\n"
      "    covariance of the wrong length or not positive definite, an unknown kind\n"
      "    of elements, a reference system other than the J2000 ecliptic, no epoch,\n"
      "    several objects without --object.\n"
      "\n"
      "Exit status: 0 written, 1 import refused or failed, 2 usage error.\n";
}

namespace {

// Whether the output names the very file the answer is read from (the same
// device and inode: the same name, a link to it, or a hard link), so that
// writing it would replace the answer with the input file made from it.
bool OutputIsTheAnswer(const ImportOptions& options) {
  // Standard output has no path to compare; a shell redirection onto the answer is outside this
  // check.
  if (!options.output_path || *options.output_path == "-") return false;
  struct stat answer, output;
  // For "-" the descriptor itself is examined, so an answer redirected from a file is recognised
  // when --output names that file.
  const bool known = options.answer_path == "-" ? ::fstat(STDIN_FILENO, &answer) == 0
                                                 : ::stat(options.answer_path.c_str(), &answer) == 0;
  // Restricted to regular files, because a terminal or another device may rightly be both input
  // and output. An output that does not exist yet makes the second stat fail, and the result is
  // then false.
  return known && S_ISREG(answer.st_mode) && ::stat(options.output_path->c_str(), &output) == 0 &&
         answer.st_dev == output.st_dev && answer.st_ino == output.st_ino;
}

}  // namespace

int ImportCommand(const ImportOptions& options, std::FILE* out, std::FILE* err) {
  const std::optional<std::string>& output_path = options.output_path;
  const std::string shown = options.answer_path == "-" ? std::string("standard input") : Printable(options.answer_path);
  // Asked before anything is read or opened, while both files are still as the user left them.
  if (OutputIsTheAnswer(options)) {
    std::fprintf(err, "orbclone: cannot write %s: it is the answer file %s itself, which would be lost\n",
                 Printable(*output_path).c_str(), shown.c_str());
    return kExitFailed;
  }
  // The answer, or standard input for "-", but no more than just past the largest
  // answer: a larger one is refused with its real size where that is known.
  WholeFile answer;
  std::string error;
  const bool read = options.answer_path == "-" ? ReadToEnd(STDIN_FILENO, answer, error, kMaxAnswerBytes)
                                               : ReadWholeFile(options.answer_path, answer, error, kMaxAnswerBytes);
  if (!read) {
    std::fprintf(err, "orbclone: cannot read %s: %s\n", shown.c_str(), error.c_str());
    return kExitFailed;
  }
  if (answer.too_large) {
    // A negative size means that the total is not known, and the message then says "more than" the
    // limit.
    const std::string size =
        answer.size >= 0 ? std::to_string(answer.size) : "more than " + std::to_string(kMaxAnswerBytes);
    std::fprintf(err, "orbclone: %s: %s\n", shown.c_str(), TooLargeText(size).c_str());
    return kExitFailed;
  }
  ImportResult result;
  try {
    // The complete file text is held in result before any output is touched, so the refusals and
    // the memory failure above the output code leave an older file as it was.
    result = ImportAnswer(answer.bytes, options.object);
  } catch (const std::bad_alloc&) {
    // Reading an answer takes some 50 times its size (sbdb_answer.h).
    std::fprintf(err, "orbclone: %s: out of memory: could not allocate the memory to read the answer\n",
                 shown.c_str());
    return kExitFailed;
  }
  if (!result.ok) {
    std::fprintf(err, "orbclone: %s: %s\n", shown.c_str(), result.error.c_str());
    return kExitFailed;
  }

  std::string written_to;
  if (!output_path || *output_path == "-") {
    written_to = "standard output";
    // One closed when the program started holds /dev/null: nothing would be written.
    if (StandardDescriptorWasClosed(::fileno(out))) {
      std::fprintf(err, "orbclone: cannot write to standard output: %s\n", std::strerror(EBADF));
      return kExitFailed;
    }
    // fwrite may do no more than fill the stream's buffer; a full disk can first show itself in
    // the flush, which is why success needs all three tests.
    const bool ok = std::fwrite(result.file_text.data(), 1, result.file_text.size(), out) == result.file_text.size() &&
                    std::fflush(out) == 0 && !std::ferror(out);
    if (!ok) {
      std::fprintf(err, "orbclone: cannot write to standard output: %s\n", std::strerror(errno));
      return kExitFailed;
    }
  } else {
    written_to = Printable(*output_path);
    OutputFile file;
    // The chain stops at the first step that fails, with that step's reason in error, and Abandon
    // then gives the file up. Success is claimed only after Commit.
    if (!file.Open(*output_path, LinkPolicy::kFollowLink, error) ||
        !file.Write(result.file_text.data(), result.file_text.size(), error) || !file.Commit(error)) {
      file.Abandon();
      std::fprintf(err, "orbclone: cannot write %s: %s\n", written_to.c_str(), error.c_str());
      return kExitFailed;
    }
  }
  // Notes and the closing line go to err, which keeps them out of the input file when that is
  // written to standard output. They come after the write, so a failed one is not followed by
  // notes about a file that was not made.
  for (const std::string& note : result.notes) std::fprintf(err, "orbclone: note: %s\n", note.c_str());
  std::fprintf(err, "orbclone: wrote %s: %d parameters (%s), epoch JD %s\n", written_to.c_str(),
               result.parameter_count, Joined(result.labels).c_str(), result.epoch.c_str());
  return kExitWritten;
}
