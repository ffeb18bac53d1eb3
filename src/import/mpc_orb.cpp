/*
 * Turns parsed mpc_orb JSON into a ProviderSolution. MpcOrbSolution gathers the candidate files,
 * lets ChosenObject pick one by its names, and hands it to a FileReader, whose steps run in a
 * fixed order and stop at the first refusal. Each step leaves its result in the solution or in
 * reader fields that later steps need: the time form, the chosen block, the coefficient names and
 * the order that maps the file's coefficients onto the conversion's rows. Numbers are handed on as
 * text, so no digits are lost on the way.
 */
#include "import/mpc_orb.h"

#include <algorithm>
#include <vector>

#include "core/elements.h"
#include "core/printable.h"
#include "import/decimal_text.h"
#include "import/derived_elements.h"

namespace {

// The six elements of each block, in the ElementKind order the conversion takes.
constexpr const char* kComNames[6] = {"q", "e", "i", "node", "argperi", "peri_time"};
constexpr const char* kCarNames[6] = {"x", "y", "z", "vx", "vy", "vz"};

// The non-gravitational coefficients the import can write, with the unit it must
// be stated in: yarkovsky in 1e-10 au/d^2 is A2.
struct KnownCoefficient {
  const char* name;
  const char* unit;
  VariedParameter parameter;
  // The value's text is not scaled here; this exponent travels beside it in ProviderParameter.
  int power_of_ten;
};
// Name and unit must both match exactly: yarkovsky stated in au/day^2 matches no row and is
// removed from the solution.
constexpr KnownCoefficient kKnown[] = {
    {"yarkovsky", "10^(-10)*au/day^2", VariedParameter::kA2, -10},
    {"A1", "au/day^2", VariedParameter::kA1, 0},
    {"A2", "au/day^2", VariedParameter::kA2, 0},
    {"A3", "au/day^2", VariedParameter::kA3, 0},
};

// One of the keys is enough, so an incomplete file is still recognised and FileReader can say what
// it lacks.
bool IsMpcOrbFile(const TextJson& value) {
  if (!value.is_object()) return false;
  for (const char* key : {"COM", "CAR", "epoch_data", "designation_data"}) {
    if (value.contains(key)) return true;
  }
  return false;
}

// The files an answer holds: the file itself, or those in `mpc_orb` (a file or a
// list of them) of the look-up's object or of each element of its list.
void CollectFiles(const TextJson& root, std::vector<const TextJson*>& files) {
  const auto from_mpc_orb = [&files](const TextJson* inner) {
    if (inner == nullptr) return;
    if (inner->is_object()) files.push_back(inner);
    if (inner->is_array()) {
      for (const TextJson& f : *inner) {
        if (f.is_object()) files.push_back(&f);
      }
    }
  };
  // The test for a file comes first, so an object that has both a file's keys and `mpc_orb` is
  // read as the file itself.
  if (IsMpcOrbFile(root)) {
    files.push_back(&root);
  } else if (root.is_object()) {
    from_mpc_orb(Member(&root, "mpc_orb"));
  } else if (root.is_array()) {
    for (const TextJson& element : root) from_mpc_orb(Member(&element, "mpc_orb"));
  }
}

// The names a file's object goes by, the one to show first.
std::vector<std::string> NamesOf(const TextJson& file) {
  // `d` may be null when the file has no designation data: Member passes the null on and Text
  // makes it "", so each lookup below simply finds nothing.
  const TextJson* d = Member(&file, "designation_data");
  std::vector<std::string> names;
  const std::string permid = Text(Member(d, "permid"));
  const std::string name = Text(Member(d, "name"));
  const std::string provisional = Text(Member(d, "unpacked_primary_provisional_designation"));
  // Permid "433", name "Eros" and provisional "1898 DQ" give "433 Eros (1898 DQ)"; with only the
  // provisional designation it stands without parentheses.
  std::string shown = permid;
  if (!name.empty()) shown += (shown.empty() ? "" : " ") + name;
  if (!provisional.empty()) shown += shown.empty() ? provisional : " (" + provisional + ")";
  if (shown.empty()) shown = Text(Member(d, "orbfit_name"));
  // Pushed even when empty, so the list has a first entry and the caller's front() is valid. The
  // names that follow may repeat it.
  names.push_back(shown);
  for (const char* key : {"permid", "name", "iau_designation", "iau_name", "orbfit_name",
                          "unpacked_primary_provisional_designation", "packed_primary_provisional_designation",
                          "packed_permid"}) {
    const std::string n = Text(Member(d, key));
    if (!n.empty()) names.push_back(n);
  }
  for (const char* key : {"unpacked_secondary_provisional_designations", "packed_secondary_provisional_designations"}) {
    const TextJson* list = Member(d, key);
    if (list == nullptr || !list->is_array()) continue;
    for (const TextJson& n : *list) {
      if (n.is_string() && !n.get<std::string>().empty()) names.push_back(n.get<std::string>());
    }
  }
  return names;
}

class FileReader {
 public:
  FileReader(const TextJson& file, ProviderSolution& s, std::string& error) : f_(file), s_(s), error_(error) {}

  // The order matters: Epoch sets form_, which Coefficients needs to convert peri_time; Block sets
  // block_ and the element kind; Coefficients fills names_ and order_, which Covariance uses to
  // find and rearrange its entries.
  bool Run() { return Frame() && Epoch() && Block() && Coefficients() && Covariance() && Magnitude(); }

 private:
  bool Fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  // A field that is absent, or is not a string, passes as the expected frame; only a stated value
  // that differs is refused.
  bool Frame() {
    const TextJson* system = Member(&f_, "system_data");
    for (const char* key : {"refsys", "refplane"}) {
      const std::string plane = Text(Member(system, key));
      if (!plane.empty() && plane != "Ecliptic" && plane != "ecliptic") {
        return Fail("the elements are in the " + Escaped(plane) + " plane (system_data." + key +
                    "), not the J2000 ecliptic, which the input file takes");
      }
    }
    const std::string frame = Text(Member(system, "refframe"));
    if (!frame.empty() && frame != "ICRF") {
      return Fail("the elements are in the frame " + Escaped(frame) +
                  " (system_data.refframe), not the ICRF's J2000 ecliptic, which the input file takes");
    }
    const std::string obliquity = Text(Member(system, "EclipticObliquityArcseconds"));
    // The text is checked first so that only a decimal number reaches ExactReal. The comparison is
    // between values, not spellings.
    if (!obliquity.empty() && !(IsDecimalNumberText(obliquity) && ExactReal(obliquity) == ExactReal("84381.448"))) {
      return Fail("the elements are in an ecliptic of obliquity " + Escaped(obliquity) +
                  " arcseconds (system_data.EclipticObliquityArcseconds), not the J2000 ecliptic's 84381.448, which "
                  "the input file takes");
    }
    return true;
  }

  bool Epoch() {
    const TextJson* epoch = Member(&f_, "epoch_data");
    const NumberField value = Number(Member(epoch, "epoch"));
    if (!value || !IsDecimalNumberText(*value)) return Fail("the file has no epoch (epoch_data.epoch)");
    form_ = Text(Member(epoch, "timeform"));
    // A missing time form counts as MJD and, below, a missing time scale as TDT.
    if (form_.empty()) form_ = "MJD";
    if (form_ != "MJD" && form_ != "JD") {
      return Fail("the epoch's time form is " + Escaped(form_) + " (epoch_data.timeform), not MJD or JD");
    }
    std::string scale = Text(Member(epoch, "timesystem"));
    if (scale.empty()) scale = "TDT";
    const bool tt = scale == "TDT" || scale == "TT";
    if (!tt && scale != "TDB") {
      return Fail("the epoch is in the time scale " + Escaped(scale) +
                  " (epoch_data.timesystem), not TDT or TDB: the input file takes TDB");
    }
    if (!ToJd(*value, s_.epoch)) return Fail("the epoch is beyond any date");
    // The shown epoch keeps the file's own number and form, while s_.epoch holds the Julian date.
    s_.epoch_shown = form_ + " " + *value + " " + scale;
    s_.notes.push_back(EpochNote(s_.epoch_shown, s_.epoch, tt));
    return true;
  }

  // A time in the epoch's form as a Julian date's text.
  bool ToJd(const std::string& text, std::string& jd) const {
    if (form_ == "JD") {
      jd = text;
      return true;
    }
    return JulianDateOfMjd(text, jd);
  }

  bool Block() {
    for (const char* key : {"COM", "CAR"}) {
      const TextJson* block = Member(&f_, key);
      // An empty block counts as missing, so an empty COM still lets CAR be read.
      if (block != nullptr && block->is_object() && !block->empty()) {
        block_ = block;
        s_.kind_word = key;
        // The second letter tells the two keys apart: 'O' in COM, 'A' in CAR.
        s_.kind = key[1] == 'O' ? ElementKind::kCometary : ElementKind::kCartesian;
        return true;
      }
    }
    return Fail(std::string("the file holds neither a COM nor a CAR block") +
                (Member(&f_, "KEP") != nullptr ? " (its KEP block is not read)" : ""));
  }

  // Builds order_, where order_[row] is the file's index of the coefficient in that row: first the
  // six elements in ElementKind order, then the others as the file lists them. If the file began
  // with e, q, the first two entries would be 1, 0.
  bool Coefficients() {
    const std::string where = "the " + s_.kind_word + " block's ";
    const TextJson* names = Member(block_, "coefficient_names");
    const TextJson* values = Member(block_, "coefficient_values");
    if (names == nullptr || !names->is_array()) return Fail(where + "coefficient_names are missing");
    if (values == nullptr || !values->is_array()) return Fail(where + "coefficient_values are missing");
    for (const TextJson& n : *names) {
      if (!n.is_string()) return Fail(where + "coefficient_names are not all names");
      names_.push_back(n.get<std::string>());
    }
    if (values->size() != names_.size()) {
      return Fail(where + "coefficient_values hold " + std::to_string(values->size()) + " values for " +
                  std::to_string(names_.size()) + " names");
    }
    // A covariance key joins two indices without a separator, so each must be a single digit.
    if (names_.size() > 10) return Fail(where + "coefficient_names are more than 10 (cov00 to cov99 hold ten)");
    const char* const* six = s_.kind == ElementKind::kCometary ? kComNames : kCarNames;
    // Duplicates are refused before the search below, because std::find would silently take the
    // first of two.
    for (std::size_t k = 0; k < names_.size(); ++k) {
      if (std::count(names_.begin(), names_.end(), names_[k]) > 1) {
        return Fail(where + "coefficient_names name " + Escaped(names_[k]) + " twice");
      }
    }
    for (int e = 0; e < 6; ++e) {
      const auto it = std::find(names_.begin(), names_.end(), six[e]);
      if (it == names_.end()) return Fail(where + "coefficient_names lack " + six[e]);
      order_.push_back(static_cast<std::size_t>(it - names_.begin()));
    }
    for (std::size_t k = 0; k < names_.size(); ++k) {
      const NumberField v = Number(&(*values)[k]);
      if (!v) return Fail(where + "coefficient_values[" + std::to_string(k) + "] (" + Escaped(names_[k]) + ") is no number");
      texts_.push_back(*v);
    }
    for (int e = 0; e < 6; ++e) s_.elements[static_cast<std::size_t>(e)] = texts_[order_[static_cast<std::size_t>(e)]];
    // peri_time shares the epoch's time form, so an MJD of 60000 becomes the Julian date
    // 2460000.5. In a CAR block the same slot holds vz and must stay as it is.
    if (s_.kind == ElementKind::kCometary && !ToJd(s_.elements[5], s_.elements[5])) {
      return Fail("the COM peri_time is no decimal number");
    }
    // The other coefficients, in the file's order.
    const TextJson* described = Member(block_, "coefficient_specification");
    for (std::size_t k = 0; k < names_.size(); ++k) {
      if (std::find(order_.begin(), order_.end(), k) != order_.end()) continue;
      // Without a specification for this coefficient the unit is "", which matches no known row
      // and leads to the removal below.
      const std::string unit = Text(Member(Member(described, names_[k].c_str()), "unit"));
      ProviderParameter p;
      p.name = Escaped(names_[k]);
      p.value = texts_[k];
      for (const KnownCoefficient& known : kKnown) {
        if (names_[k] == known.name && unit == known.unit) {
          p.entry = static_cast<int>(known.parameter);
          p.power_of_ten = known.power_of_ten;
        }
      }
      // An entry still negative here matched no row. The reason separates a name that has no place
      // at all from a known name whose unit is absent or different.
      if (p.entry < 0) {
        const bool placeable = std::any_of(std::begin(kKnown), std::end(kKnown),
                                           [&](const KnownCoefficient& c) { return names_[k] == c.name; });
        p.removed_because = !placeable ? "the input file has no place for it"
                            : unit.empty()
                                ? "the file does not state its unit (the mpc_orb schema leaves it undefined)"
                                : "its unit " + Escaped(unit) + " is not one the import knows";
      }
      s_.parameters.push_back(p);
      // Grows in step with s_.parameters, so row 6 + j of the covariance belongs to parameters[j].
      order_.push_back(k);
    }
    return true;
  }

  bool Covariance() {
    const TextJson* cov = Member(block_, "covariance");
    if (cov == nullptr || !cov->is_object()) return Fail("the " + s_.kind_word + " block has no covariance");
    const std::size_t n = names_.size();
    // Holds the full symmetric matrix in the file's order. Only the keys with row <= column are
    // read, and each value is mirrored, so the rearrangement below can ask for any pair in either
    // order.
    std::vector<std::string> file(n * n);
    for (std::size_t r = 0; r < n; ++r) {
      for (std::size_t c = r; c < n; ++c) {
        const std::string key = "cov" + std::to_string(r) + std::to_string(c);
        const NumberField v = Number(Member(cov, key.c_str()));
        if (!v) {
          return Fail("the " + s_.kind_word + " block's covariance " + key + " is missing (its " + std::to_string(n) +
                      " coefficients need cov00 to cov" + std::to_string(n - 1) + std::to_string(n - 1) + ")");
        }
        file[r * n + c] = *v;
        file[c * n + r] = *v;
      }
    }
    // In the conversion's order: the six elements, then the other coefficients.
    s_.covariance.assign(n * n, "");
    for (std::size_t r = 0; r < n; ++r) {
      // Rows and columns go through the same mapping. With order_ starting 1, 0, the new entry (0,
      // 0) comes from the file's cov11 and (0, 1) from cov01, through its mirrored copy at (1, 0).
      for (std::size_t c = 0; c < n; ++c) s_.covariance[r * n + c] = file[order_[r] * n + order_[c]];
    }
    return true;
  }

  // Cannot fail: the magnitude is optional, and a missing or non-decimal H leaves s_.h as it was.
  bool Magnitude() {
    const NumberField h = Number(Member(Member(&f_, "magnitude_data"), "H"));
    if (h && IsDecimalNumberText(*h)) s_.h = *h;
    return true;
  }

  const TextJson& f_;
  ProviderSolution& s_;
  std::string& error_;
  std::string form_;
  const TextJson* block_ = nullptr;
  // Both in the file's order, index for index; order_ translates them to the conversion's rows.
  std::vector<std::string> names_, texts_;
  std::vector<std::size_t> order_;  // the file's coefficient of each row of the conversion
};

}  // namespace

bool LooksLikeMpcOrb(const TextJson& root) {
  if (IsMpcOrbFile(root)) return true;
  if (root.is_object()) return root.contains("mpc_orb");
  // Only the first element of a list is looked at. An empty list is accepted so that
  // MpcOrbSolution can explain it as an unknown designation.
  if (root.is_array()) return root.empty() || (root[0].is_object() && root[0].contains("mpc_orb"));
  return false;
}

bool MpcOrbSolution(const TextJson& root, const std::optional<std::string>& object, ProviderSolution& solution,
                    std::string& error) {
  // Clears whatever an earlier read left. After a refusal the solution may be partly filled, so
  // use it only when the result is true.
  solution = ProviderSolution{};
  std::vector<const TextJson*> files;
  CollectFiles(root, files);
  if (files.empty()) {
    error = "the answer holds no orbit: this is what the Minor Planet Center sends for a designation it does not "
            "know (check the designation)";
    return false;
  }
  // `names` and `shown` run parallel to `files`, so the one index from ChosenObject selects from
  // all of them.
  std::vector<std::vector<std::string>> names;
  std::vector<std::string> shown;
  for (const TextJson* f : files) {
    names.push_back(NamesOf(*f));
    shown.push_back(names.back().front());
  }
  const int k = ChosenObject(names, shown, object, error);
  // A negative index means that no object was chosen, and `error` was handed to ChosenObject for
  // the reason.
  if (k < 0) return false;
  solution.source = "mpc_orb.json (Minor Planet Center)";
  solution.object = shown[static_cast<std::size_t>(k)];
  return FileReader(*files[static_cast<std::size_t>(k)], solution, error).Run();
}
