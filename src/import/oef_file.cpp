/*
 * Reads OrbFit element files in two stages. ReadOefFile splits the text into header values and
 * objects, each with its records as plain words and line numbers, and judges only the header and
 * the layout. OefSolution then picks one object and lets ObjectReader turn its records into a
 * ProviderSolution: records are indexed first, then come elements, epoch, magnitude,
 * non-gravitational parameters and covariance. The order counts, because the epoch step converts a
 * cometary element and the covariance step needs the dimension found just before it. LooksLikeOef
 * is the separate test for recognising such a file.
 */
#include "import/oef_file.h"

#include <algorithm>
#include <map>

#include "core/elements.h"
#include "core/printable.h"
#include "import/decimal_text.h"

namespace {

constexpr std::string_view kEndOfHeader = "END_OF_HEADER";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (IsBlank(text.front()) || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// The text's lines, ending at LF, CR LF or a CR alone; a UTF-8 byte-order mark
// before the first is dropped.
std::vector<std::string_view> Lines(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] != '\n' && text[k] != '\r') continue;
    lines.push_back(text.substr(start, k - start));
    // Steps over the LF of a CR LF pair, which would otherwise count as an extra empty line and
    // shift the line numbers in messages.
    if (text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n') ++k;
    start = k + 1;
  }
  // Keeps a last line that has no line ending; a text that does end with one gets no empty line
  // added.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The part of a line before a '!' comment.
std::string_view BeforeComment(std::string_view line) { return line.substr(0, line.find('!')); }

// Copies the words, so the result does not depend on the life of `text`. Runs of blanks give no
// empty words.
std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t k = 0;
  while (k < text.size()) {
    while (k < text.size() && (IsBlank(text[k]) || text[k] == '\r')) ++k;
    const std::size_t start = k;
    while (k < text.size() && !IsBlank(text[k]) && text[k] != '\r') ++k;
    if (k > start) words.emplace_back(text.substr(start, k - start));
  }
  return words;
}

// A header value: its quotes taken off, runs of blanks made one.
std::string HeaderValue(std::string_view value) {
  // Trimmed again inside the quotes. 'ECLM   J2000' with its quotes becomes ECLM J2000, the
  // spelling OefSolution compares with.
  value = Trimmed(value);
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') value = Trimmed(value.substr(1, value.size() - 2));
  std::string result;
  for (const std::string& w : Words(value)) result += (result.empty() ? "" : " ") + w;
  return result;
}

// A number word of the file, with a Fortran exponent letter D read as E.
std::string NumberWord(std::string word) {
  // "1.5D-03" becomes "1.5E-03". If the replacement does not make a decimal number, the word comes
  // back unchanged, so that a message quotes the file's own spelling.
  if (word.find_first_of("Dd") != std::string::npos) {
    std::string with_e = word;
    std::replace(with_e.begin(), with_e.end(), 'D', 'E');
    std::replace(with_e.begin(), with_e.end(), 'd', 'E');
    if (IsDecimalNumberText(with_e)) return with_e;
  }
  return word;
}

// Reads a signed whole number. An empty word or a lone sign is refused.
bool IntegerWord(const std::string& word, long long& value) {
  std::size_t k = (!word.empty() && (word[0] == '+' || word[0] == '-')) ? 1 : 0;
  // At most 12 characters, so the sum below stays under 10^12 and cannot overflow a long long.
  if (k == word.size() || word.size() > 12) return false;
  value = 0;
  for (; k < word.size(); ++k) {
    if (word[k] < '0' || word[k] > '9') return false;
    value = value * 10 + (word[k] - '0');
  }
  if (word[0] == '-') value = -value;
  return true;
}

std::string LineText(int line) { return "line " + std::to_string(line); }

// The element kinds OEF 2.0 has, with their keys.
struct KindKey {
  const char* key;
  ElementKind kind;
};
constexpr KindKey kKinds[] = {{"KEP", ElementKind::kKeplerian},
                              {"EQU", ElementKind::kEquinoctial},
                              {"COM", ElementKind::kCometary},
                              {"CAR", ElementKind::kCartesian}};
// The other records the reader knows; any other key is taken for an element line of
// a kind it does not know when the object has no known one.
constexpr const char* kOtherKeys[] = {"MJD", "MAG", "LSP", "NGR", "COV", "COR", "NOR"};

// The match is exact, capitals included. The result points into the static table and stays valid.
const KindKey* KindOf(const std::string& key) {
  for (const KindKey& k : kKinds) {
    if (key == k.key) return &k;
  }
  return nullptr;
}

bool IsOtherKey(const std::string& key) {
  return std::any_of(std::begin(kOtherKeys), std::end(kOtherKeys), [&](const char* k) { return key == k; });
}

class ObjectReader {
 public:
  ObjectReader(const OefObject& object, ProviderSolution& s, std::string& error) : o_(object), s_(s), error_(error) {}

  bool Run() {
    // Index must run first, since the others look records up through it. ElementLine sets the kind
    // that Epoch tests before converting the time of perihelion, and NonGravitational sets
    // dimension_, from which CovarianceLines derives how many values to expect.
    return Index() && ElementLine() && Epoch() && Magnitude() && NonGravitational() && CovarianceLines();
  }

 private:
  bool Fail(std::string message) {
    error_ = std::move(message);
    return false;
  }
  std::string Of() const { return " of " + Printable(o_.name); }

  // The one record of each key (a second one is refused), the covariance's lines
  // gathered.
  bool Index() {
    for (const OefRecord& r : o_.records) {
      if (r.key == "COV") {
        // Kept in file order, because the triangle's values continue from one line to the next.
        cov_lines_.push_back(&r);
        continue;
      }
      // These matrices are not used and may take several lines, so they are left out before the
      // duplicate check.
      if (r.key == "COR" || r.key == "NOR") continue;
      // emplace keeps the record already stored, so on a duplicate `it` leads to the earlier line.
      // Repeated keys that the reader does not know are tolerated.
      auto [it, inserted] = once_.emplace(r.key, &r);
      if (!inserted && (KindOf(r.key) != nullptr || IsOtherKey(r.key))) {
        return Fail("the object " + Printable(o_.name) + " has two " + Printable(r.key) + " lines (" +
                    LineText(it->second->line) + " and " + std::to_string(r.line) + ")");
      }
    }
    return true;
  }

  const OefRecord* Find(const char* key) const {
    auto it = once_.find(key);
    return it == once_.end() ? nullptr : it->second;
  }

  // `count` decimal numbers of a record, or a refusal naming it.
  bool Numbers(const OefRecord& r, std::size_t count, bool at_least, std::vector<std::string>& out) {
    const std::string where = "the " + r.key + " line" + Of() + " (" + LineText(r.line) + ")";
    if (r.words.size() < count || (!at_least && r.words.size() > count)) {
      return Fail(where + " holds " + std::to_string(r.words.size()) + " values, not " +
                  (at_least ? "at least " : "") + std::to_string(count) +
                  (r.words.size() < count ? " (a truncated file?)" : ""));
    }
    out.clear();
    for (std::size_t k = 0; k < count; ++k) {
      const std::string word = NumberWord(r.words[k]);
      if (!IsDecimalNumberText(word)) {
        return Fail(where + ": value " + std::to_string(k + 1) + " is not a decimal number: \"" + Printable(word) + "\"");
      }
      out.push_back(word);
    }
    return true;
  }

  // Every word of a record, each a decimal number, added to `out`.
  bool AllNumbers(const OefRecord& r, std::vector<std::string>& out) {
    // Appends without clearing, which lets CovarianceLines collect several records into one list.
    for (const std::string& w : r.words) {
      const std::string word = NumberWord(w);
      if (!IsDecimalNumberText(word)) {
        return Fail("the " + r.key + " line" + Of() + " (" + LineText(r.line) + ") holds \"" + Printable(word) +
                    "\", not a decimal number");
      }
      out.push_back(word);
    }
    return true;
  }

  bool ElementLine() {
    const OefRecord* found = nullptr;
    const OefRecord* unknown = nullptr;
    // Walks the records themselves rather than once_: one KEP and one EQU line have different
    // keys, so Index accepts them, yet together they leave the choice of elements open.
    for (const OefRecord& r : o_.records) {
      if (KindOf(r.key) != nullptr) {
        if (found != nullptr) {
          return Fail("the object " + Printable(o_.name) + " has two element lines (" + found->key + " in " +
                      LineText(found->line) + ", " + r.key + " in " + LineText(r.line) + ")");
        }
        found = &r;
      } else if (!IsOtherKey(r.key) && unknown == nullptr) {
        // Only remembered here. An unknown key is harmless beside a known element line and becomes
        // the reason for refusal only when there is none.
        unknown = &r;
      }
    }
    if (found == nullptr) {
      if (unknown != nullptr) {
        return Fail("the elements" + Of() + " are of a kind the import does not know: '" + Printable(unknown->key) +
                    "' (" + LineText(unknown->line) + "; it reads KEP, EQU, COM and CAR)");
      }
      return Fail("the object " + Printable(o_.name) + " has no elements (no KEP, EQU, COM or CAR line; a truncated "
                  "file?)");
    }
    s_.kind = KindOf(found->key)->kind;
    s_.kind_word = found->key;
    std::vector<std::string> values;
    if (!Numbers(*found, 6, false, values)) return false;
    std::copy(values.begin(), values.end(), s_.elements.begin());
    return true;
  }

  bool Epoch() {
    const OefRecord* r = Find("MJD");
    if (r == nullptr) return Fail("the object " + Printable(o_.name) + " has no epoch (no MJD line; a truncated file?)");
    std::vector<std::string> values;
    // Only the first word must be a number, as the second is the time scale; the limit of two
    // words is checked below.
    if (!Numbers(*r, 1, true, values)) return false;
    // A line without a scale counts as TDT.
    const std::string scale = r->words.size() > 1 ? r->words[1] : "TDT";
    if (r->words.size() > 2) {
      return Fail("the MJD line" + Of() + " (" + LineText(r->line) + ") holds " + std::to_string(r->words.size()) +
                  " words, not 2 (the epoch and its time scale)");
    }
    const bool tt = scale == "TDT" || scale == "TT";
    if (!tt && scale != "TDB") {
      return Fail("the epoch" + Of() + " is in the time scale " + Printable(scale) +
                  ", not TDT or TDB: the input file takes TDB (" + LineText(r->line) + ")");
    }
    if (!JulianDateOfMjd(values[0], s_.epoch)) return Fail("the epoch" + Of() + " is beyond any date");
    s_.epoch_shown = "MJD " + values[0] + " " + scale;
    s_.notes.push_back(EpochNote(s_.epoch_shown, s_.epoch, tt));
    // The sixth cometary element is a time in MJD, so 60000 becomes 2460000.5. For the other kinds
    // the same slot is no date and stays untouched.
    if (s_.kind == ElementKind::kCometary) {
      std::string tp;
      if (!JulianDateOfMjd(s_.elements[5], tp)) return Fail("the COM tp" + Of() + " is beyond any date");
      s_.elements[5] = tp;
    }
    return true;
  }

  bool Magnitude() {
    const OefRecord* r = Find("MAG");
    // The magnitude is optional: a missing or unreadable one leaves s_.h as it was and does not
    // refuse the object.
    if (r != nullptr && !r->words.empty() && IsDecimalNumberText(NumberWord(r->words[0]))) {
      s_.h = NumberWord(r->words[0]);
    }
    return true;
  }

  // LSP model count dimension solved...; NGR the model's values.
  bool NonGravitational() {
    // Without an LSP line these defaults stand: no model, and a covariance of the six elements
    // alone.
    long long model = 0, count = 0;
    dimension_ = 6;
    std::vector<long long> solved;
    if (const OefRecord* r = Find("LSP")) {
      const std::string where = "the LSP line" + Of() + " (" + LineText(r->line) + ")";
      std::vector<long long> values;
      for (const std::string& w : r->words) {
        long long v = 0;
        if (!IntegerWord(w, v)) return Fail(where + " holds \"" + Printable(w) + "\", not a whole number");
        values.push_back(v);
      }
      if (values.size() < 3) {
        return Fail(where + " holds " + std::to_string(values.size()) +
                    " values, not at least 3 (model, number of parameters, dimension)");
      }
      model = values[0];
      count = values[1];
      dimension_ = values[2];
      solved.assign(values.begin() + 3, values.end());
      // "1 2 7 2" means model 1 with two parameters, dimension 7 and parameter 2 solved for: 7 = 6
      // + 1. This check also keeps the dimension from being below 6, so its later cast to an
      // unsigned size cannot wrap.
      if (dimension_ != 6 + static_cast<long long>(solved.size())) {
        return Fail(where + " gives the dimension " + std::to_string(dimension_) + " but " +
                    std::to_string(solved.size()) + " solved-for parameters (the dimension is 6 plus their number)");
      }
    }
    std::vector<std::string> ngr;
    if (const OefRecord* r = Find("NGR"); r != nullptr && !AllNumbers(*r, ngr)) return false;
    // Also true when there are no NGR values at all.
    const bool all_zero = std::all_of(ngr.begin(), ngr.end(), [](const std::string& v) { return SignificantDigits(v) == 0; });
    // Another model number still passes as no model when nothing is solved for and its values are
    // all zero, because it then has no effect to carry over. Model 0 passes whatever its NGR
    // values, unless something is solved for.
    if (model == 0 || (model != 1 && solved.empty() && all_zero)) {
      if (!solved.empty()) {
        return Fail("the LSP line" + Of() + " solves for parameters of no non-gravitational model (model " +
                    std::to_string(model) + ")");
      }
      return true;
    }
    if (model != 1 || count < 0 || count > 2) {
      return Fail("the non-gravitational model" + Of() + " (LSP model " + std::to_string(model) + " with " +
                  std::to_string(count) +
                  " parameters) is not one the import knows: 0 (none) and 1 (the area-to-mass ratio in m^2/t and the "
                  "Yarkovsky A2 in 1e-10 au/d^2)");
    }
    // Guarantees a value for each index from 1 to count, which `make` relies on when it subscripts
    // `ngr`.
    if (static_cast<long long>(ngr.size()) < count) {
      return Fail("the object " + Printable(o_.name) + " has " + std::to_string(ngr.size()) +
                  " NGR values, but its model has " + std::to_string(count) + " parameters (a truncated file?)");
    }
    // Model 1: parameter 1 the area-to-mass ratio (m^2/t), 2 the Yarkovsky A2 (1e-10 au/d^2).
    const auto make = [&](long long index) {
      ProviderParameter p;
      // The file numbers parameters from 1, the vector from 0.
      p.value = ngr[static_cast<std::size_t>(index - 1)];
      if (index == 1) {
        p.name = "the area-to-mass ratio";
        p.removed_because = "the input file has no place for it";
      } else {
        p.name = "A2";
        p.entry = static_cast<int>(VariedParameter::kA2);
        p.power_of_ten = -10;
      }
      return p;
    };
    // Parameters are added in the order the LSP line names them, not by number: the covariance is
    // copied without rearranging, so its rows after the sixth must find their parameters in that
    // same order.
    for (std::size_t k = 0; k < solved.size(); ++k) {
      const long long index = solved[k];
      if (index < 1 || index > count || std::count(solved.begin(), solved.end(), index) > 1) {
        return Fail("the LSP line" + Of() + " solves for parameter " + std::to_string(index) + ", which model 1 with " +
                    std::to_string(count) + " parameters " +
                    (index >= 1 && index <= count ? "names twice" : "does not have"));
      }
      s_.parameters.push_back(make(index));
    }
    // Deals with the model's parameters that were held fixed: a zero is dropped silently, a
    // non-zero A2 refuses the object, and a non-zero area-to-mass ratio only adds a note.
    for (long long index = 1; index <= count; ++index) {
      if (std::find(solved.begin(), solved.end(), index) != solved.end()) continue;
      const ProviderParameter p = make(index);
      if (SignificantDigits(p.value) == 0) continue;
      if (p.entry >= 0) {
        return Fail("A2 = " + Printable(p.value) + " (1e-10 au/d^2)" + Of() +
                    " is in the model but not solved for: the input file varies every non-zero A1..A3, so it "
                    "cannot hold a fixed one");
      }
      s_.notes.push_back(p.name + " " + Printable(p.value) +
                         " m^2/t is in the model but not solved for: the input file has no place for it");
    }
    return true;
  }

  bool CovarianceLines() {
    std::vector<std::string> values;
    // The values form one run across the lines, so it does not matter how many each line holds.
    for (const OefRecord* r : cov_lines_) {
      if (!AllNumbers(*r, values)) return false;
    }
    if (cov_lines_.empty()) {
      return Fail("the object " + Printable(o_.name) + " has no covariance (no COV lines; the normal matrix NOR alone "
                  "is not read)");
    }
    const std::size_t d = static_cast<std::size_t>(dimension_);
    // The triangle with its diagonal: 21 values for dimension 6, 28 for dimension 7.
    const std::size_t wanted = d * (d + 1) / 2;
    if (values.size() != wanted) {
      return Fail("the covariance" + Of() + " holds " + std::to_string(values.size()) + " values, but a solution of " +
                  std::to_string(d) + " parameters has " + std::to_string(wanted) +
                  " (the upper triangle, row by row)" + (values.size() < wanted ? "; a truncated file?" : ""));
    }
    s_.covariance.assign(d * d, "");
    std::size_t k = 0;
    for (std::size_t r = 0; r < d; ++r) {
      // k runs on through the rows while c starts at the diagonal. With d = 7, row 0 takes values
      // 0 to 6, and value 7 is entry (1, 1), stored at index 8. Each value is written to both
      // halves, giving a full symmetric matrix.
      for (std::size_t c = r; c < d; ++c, ++k) {
        s_.covariance[r * d + c] = values[k];
        s_.covariance[c * d + r] = values[k];
      }
    }
    return true;
  }

  const OefObject& o_;
  ProviderSolution& s_;
  std::string& error_;
  // These pointers lead into o_.records, so the object must stay unchanged while the reader is in
  // use.
  std::map<std::string, const OefRecord*> once_;
  std::vector<const OefRecord*> cov_lines_;
  long long dimension_ = 6;
};

}  // namespace

bool LooksLikeOef(std::string_view text) {
  const std::vector<std::string_view> lines = Lines(text);
  // An END_OF_HEADER line anywhere settles it, so the whole text is searched before the first line
  // is judged.
  for (std::string_view line : lines) {
    const std::string_view t = Trimmed(line);
    if (t == kEndOfHeader) return true;
  }
  for (std::string_view line : lines) {
    const std::string_view t = Trimmed(line);
    if (t.empty()) continue;
    // Only the first line that is not blank is tested; the loop never goes past it.
    return t.rfind("format", 0) == 0 && t.find("OEF") != std::string_view::npos;
  }
  return false;
}

bool ReadOefFile(std::string_view text, OefFile& file, std::string& error) {
  file = OefFile{};
  const std::vector<std::string_view> lines = Lines(text);
  // Shared by both loops: the header loop leaves it just after END_OF_HEADER, where the records
  // start, and it also gives their line numbers.
  std::size_t k = 0;
  bool ended = false;
  for (; k < lines.size(); ++k) {
    const std::string_view line = Trimmed(lines[k]);
    if (line == kEndOfHeader) {
      ended = true;
      ++k;
      break;
    }
    const std::string_view content = BeforeComment(line);
    const std::size_t equals = content.find('=');
    // Header lines without '=' are passed over, and so are keys other than the three below. If a
    // key is repeated, its last value counts.
    if (equals == std::string_view::npos) continue;
    const std::string key = std::string(Trimmed(content.substr(0, equals)));
    const std::string value = HeaderValue(content.substr(equals + 1));
    if (key == "format") file.format = value;
    if (key == "rectype") file.rectype = value;
    if (key == "refsys") file.refsys = value;
  }
  if (!ended) {
    error = "the OrbFit element file's header has no END_OF_HEADER line (a truncated file?)";
    return false;
  }
  // A header that names no format is accepted.
  if (!file.format.empty() && file.format != "OEF2.0") {
    error = "the file's format is '" + Printable(file.format) + "': the import reads OrbFit element files of OEF2.0";
    return false;
  }
  if (file.rectype == "1L") {
    error = "the file is of one-line records (rectype '1L', a catalogue), which carry no covariance: save the "
            "object's own file (.ke1, .eq1)";
    return false;
  }
  for (; k < lines.size(); ++k) {
    const int number = static_cast<int>(k) + 1;
    const std::string_view line = lines[k];
    const std::string_view trimmed = Trimmed(line);
    if (trimmed.empty() || trimmed.front() == '!') continue;
    // The first column decides: a line that starts with a blank is a record, any other is an
    // object's name and opens a new object. front() is valid because the trimmed line was not
    // empty.
    if (!IsBlank(line.front())) {
      file.objects.push_back({std::string(Trimmed(BeforeComment(trimmed))), number, {}});
      continue;
    }
    std::vector<std::string> words = Words(BeforeComment(line));
    if (words.empty()) continue;
    // A record belongs to the latest object, so there must be one before back() is used below.
    if (file.objects.empty()) {
      error = "the " + Printable(words[0]) + " line (" + LineText(number) + ") comes before any object's name";
      return false;
    }
    OefRecord record{words[0], std::vector<std::string>(words.begin() + 1, words.end()), number};
    file.objects.back().records.push_back(std::move(record));
  }
  return true;
}

bool OefSolution(const OefFile& file, const std::optional<std::string>& object, ProviderSolution& solution,
                 std::string& error) {
  solution = ProviderSolution{};
  if (file.objects.empty()) {
    error = "the file holds no object after END_OF_HEADER (a truncated file?)";
    return false;
  }
  std::vector<std::vector<std::string>> names;
  std::vector<std::string> shown;
  for (const OefObject& o : file.objects) {
    names.push_back({o.name});
    shown.push_back(o.name);
  }
  // The index fits file.objects because both lists were filled from it in order; a negative one
  // means that no object was chosen.
  const int k = ChosenObject(names, shown, object, error);
  if (k < 0) return false;
  const OefObject* chosen = &file.objects[static_cast<std::size_t>(k)];
  // A header without refsys is taken as the J2000 ecliptic; only a stated system that differs is
  // refused.
  if (!file.refsys.empty() && file.refsys != "ECLM J2000") {
    error = "the elements are in the reference system '" + Printable(file.refsys) +
            "', not ECLM J2000 (the J2000 ecliptic), which the input file takes";
    return false;
  }
  solution.source = "OrbFit element file (OEF 2.0)";
  solution.object = chosen->name;
  // Source and object are already set if this fails, so a false result can leave the solution
  // partly filled.
  return ObjectReader(*chosen, solution, error).Run();
}
