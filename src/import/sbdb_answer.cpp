#include "import/sbdb_answer.h"

#include <iterator>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/printable.h"
#include "platform/c_locale.h"

namespace {

using Json = nlohmann::json;

// A real answer nests four deep; anything far deeper is not one.
constexpr std::size_t kMaxDepth = 64;

std::string Escaped(std::string_view text);

// SAX handler that builds a DOM in which every number is stored as a JSON string
// holding the number's own text. Floats come with their text from the lexer;
// integers come as 64-bit values, whose decimal form is their text (a "-0" is
// the one integer text that comes back as "0"). A key that an object already
// holds stops the parse: JSON leaves the meaning of a repeated key open (a DOM
// would keep the last one silently), so such an answer has no one meaning.
class TextNumberDom {
 public:
  explicit TextNumberDom(Json& root) : root_(root) {}

  bool null() { return Put(Json(nullptr)) != nullptr; }
  bool boolean(bool v) { return Put(Json(v)) != nullptr; }
  bool number_integer(Json::number_integer_t v) { return Put(Json(std::to_string(v))) != nullptr; }
  bool number_unsigned(Json::number_unsigned_t v) { return Put(Json(std::to_string(v))) != nullptr; }
  bool number_float(Json::number_float_t, const Json::string_t& text) { return Put(Json(text)) != nullptr; }
  bool string(Json::string_t& v) { return Put(Json(std::move(v))) != nullptr; }
  bool binary(Json::binary_t&) { return false; }  // never produced by the JSON reader
  bool start_object(std::size_t) { return Open(Json::object()); }
  bool key(Json::string_t& k) {
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) { return Open(Json::array()); }
  bool end_array() { return Close(); }
  bool parse_error(std::size_t, const std::string&, const Json::exception& ex) {
    error_ = ex.what();
    return false;
  }

  const std::string& error() const { return error_; }
  bool too_deep() const { return too_deep_; }
  // For a repeated key: "the key \"K\" appears twice in PATH", PATH as
  // orbit.covariance.elements[0] ("the top-level object" for the outermost).
  const std::string& repeated_key() const { return repeated_key_; }

 private:
  // Where the value about to be put goes, as a step of a path: ".key" or "[k]".
  std::string NextStep() const {
    const Json& top = *stack_.back();
    if (top.is_object()) return "." + Escaped(key_);
    return "[" + std::to_string(top.size()) + "]";
  }
  Json* Put(Json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& top = *stack_.back();
    if (top.is_object()) {
      if (top.contains(key_)) {
        const std::string path = paths_.back();
        repeated_key_ = "the key \"" + Escaped(key_) + "\" appears twice in " +
                        (path.empty() ? std::string("the top-level object") : path.substr(path[0] == '.' ? 1 : 0));
        return nullptr;
      }
      Json& slot = top[key_];
      slot = std::move(value);
      return &slot;
    }
    top.push_back(std::move(value));
    return &top.back();
  }
  bool Open(Json container) {
    if (stack_.size() >= kMaxDepth) {
      too_deep_ = true;
      return false;
    }
    const std::string path = stack_.empty() ? std::string() : paths_.back() + NextStep();
    Json* opened = Put(std::move(container));
    if (opened == nullptr) return false;
    stack_.push_back(opened);
    paths_.push_back(path);
    return true;
  }
  bool Close() {
    stack_.pop_back();
    paths_.pop_back();
    return true;
  }

  Json& root_;
  // The open containers. A pointer to an array's element stays valid: nothing is
  // added to that array while its last element is open.
  std::vector<Json*> stack_;
  std::vector<std::string> paths_;  // each open container's path from the top, "" for the top
  std::string repeated_key_;
  std::string key_;
  std::string error_;
  bool too_deep_ = false;
};

const Json* Member(const Json* object, const char* key) {
  if (object == nullptr || !object->is_object()) return nullptr;
  auto it = object->find(key);
  return it == object->end() ? nullptr : &*it;
}

std::string Text(const Json* value) { return value != nullptr && value->is_string() ? value->get<std::string>() : ""; }

NumberField Number(const Json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::vector<SbdbElement> Elements(const Json* list) {
  std::vector<SbdbElement> result;
  if (list == nullptr || !list->is_array()) return result;
  for (const Json& item : *list) {
    if (!item.is_object()) continue;
    result.push_back({Text(Member(&item, "name")), Text(Member(&item, "label")), Number(Member(&item, "value"))});
  }
  return result;
}

// The nlohmann message without its "[json.exception.parse_error.101] " prefix.
std::string PlainParseError(const std::string& what) {
  const std::size_t close = what.find("] ");
  return (what.rfind("[json.exception", 0) == 0 && close != std::string::npos) ? what.substr(close + 2) : what;
}

// The encoding a JSON text starting with these bytes is in, when it is not UTF-8
// (JSON's first two characters are ASCII, so the NULs among its first four bytes
// tell UTF-16 and UTF-32 apart, with or without a byte-order mark): "UTF-16",
// "UTF-32", or nullptr for UTF-8 (or text that is no JSON in any encoding).
const char* WideEncoding(std::string_view json) {
  const auto byte = [&](std::size_t k) { return k < json.size() ? static_cast<unsigned char>(json[k]) : -1; };
  const bool bom32 = (byte(0) == 0 && byte(1) == 0 && byte(2) == 0xFE && byte(3) == 0xFF) ||
                     (byte(0) == 0xFF && byte(1) == 0xFE && byte(2) == 0 && byte(3) == 0);
  if (bom32) return "UTF-32";
  if ((byte(0) == 0xFE && byte(1) == 0xFF) || (byte(0) == 0xFF && byte(1) == 0xFE)) return "UTF-16";
  if (json.size() >= 4 && ((byte(0) == 0 && byte(1) == 0 && byte(2) == 0 && byte(3) != 0) ||
                           (byte(0) != 0 && byte(1) == 0 && byte(2) == 0 && byte(3) == 0))) {
    return "UTF-32";
  }
  if (json.size() >= 2 && ((byte(0) == 0) != (byte(1) == 0))) return "UTF-16";
  return nullptr;
}

// A text of the answer, quoted in a message: control bytes (which would reach the
// terminal as commands), the backslash and the double quote are written as C
// escapes; every other byte (UTF-8 included) as it is.
std::string Escaped(std::string_view text) {
  std::string result;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '\n': result += "\\n"; continue;
      case '\r': result += "\\r"; continue;
      case '\t': result += "\\t"; continue;
      case '\\': result += "\\\\"; continue;
      case '"': result += "\\\""; continue;
      default: break;
    }
    if (IsControlByte(u)) {
      static const char kHex[] = "0123456789abcdef";
      result += "\\x";
      result += kHex[u >> 4];
      result += kHex[u & 15];
    } else {
      result += c;
    }
  }
  return result;
}

// Empties `root` without allocating. nlohmann's destructor reserves room for a
// container's elements before it frees them, and an allocation that fails there
// (the memory ran out while the DOM was built) ends the process from a noexcept
// destructor: here the deepest last element is taken out, one at a time, until
// no container holds anything, which the destructor then frees without help.
void Dismantle(Json& root) noexcept {
  const auto full = [](const Json& j) { return (j.is_array() || j.is_object()) && !j.empty(); };
  while (full(root)) {
    Json* node = &root;
    while (full(node->back())) node = &node->back();
    node->erase(std::prev(node->end()));
  }
}

bool ReadParsed(std::string_view json, Json& root, SbdbAnswer& answer, std::string& error);

}  // namespace

std::string TooLargeText(const std::string& size) {
  return "too large to be an answer of the database's object look-up (" + size + " bytes; real answers are a few " +
         "kilobytes, and at most " + std::to_string(kMaxAnswerBytes) + " bytes are read)";
}

bool ReadSbdbAnswer(std::string_view json, SbdbAnswer& answer, std::string& error) {
  answer = SbdbAnswer{};
  if (json.size() > kMaxAnswerBytes) {
    error = TooLargeText(std::to_string(json.size()));
    return false;
  }
  if (const char* encoding = WideEncoding(json)) {
    error = std::string("not UTF-8 (") + encoding + "?)";
    return false;
  }
  Json root;
  bool read = false;
  try {
    read = ReadParsed(json, root, answer, error);
  } catch (const std::bad_alloc&) {
    Dismantle(root);
    throw;
  }
  Dismantle(root);
  return read;
}

namespace {

bool ReadParsed(std::string_view json, Json& root, SbdbAnswer& answer, std::string& error) {
  TextNumberDom dom(root);
  bool parsed = false;
  {
    // The lexer gives a number's text with the locale's decimal point in place of
    // the point ("1,5" under de_DE): in the C locale the text is the answer's own.
    CLocaleScope c_locale;
    parsed = Json::sax_parse(json.begin(), json.end(), &dom, Json::input_format_t::json, true, false);
  }
  if (!parsed) {
    if (!dom.repeated_key().empty()) {
      error = "not an answer of the database's object look-up: " + dom.repeated_key() +
              " (a JSON object that repeats a key has no one meaning)";
    } else if (dom.too_deep()) {
      error = "not an answer of the database's object look-up (JSON nested more than " + std::to_string(kMaxDepth) +
              " deep)";
    } else {
      error = "not a complete JSON text (" + PlainParseError(dom.error()) + ")";
    }
    return false;
  }
  if (!root.is_object()) {
    error = "not an answer of the database's object look-up (the JSON text is not an object)";
    return false;
  }

  const Json* orbit = Member(&root, "orbit");
  if (orbit == nullptr || !orbit->is_object()) {
    const Json* message = Member(&root, "message");
    if (message != nullptr && message->is_string()) {
      error = "the answer holds no orbit; the database said: \"" + Escaped(message->get<std::string>()) + "\"";
    } else {
      error = "the answer holds no orbit (not an answer of the database's object look-up?)";
    }
    return false;
  }

  const Json* object = Member(&root, "object");
  answer.object_name = Text(Member(object, "fullname"));
  if (answer.object_name.empty()) answer.object_name = Text(Member(object, "des"));
  answer.orbit_id = Text(Member(orbit, "orbit_id"));
  if (answer.orbit_id.empty()) answer.orbit_id = Text(Member(object, "orbit_id"));
  answer.orbit_epoch = Number(Member(orbit, "epoch"));
  answer.orbit_elements = Elements(Member(orbit, "elements"));

  const Json* model_pars = Member(orbit, "model_pars");
  if (model_pars != nullptr && model_pars->is_array()) {
    for (const Json& par : *model_pars) {
      if (!par.is_object()) continue;
      answer.model_pars.push_back({Text(Member(&par, "name")), Text(Member(&par, "kind")), Number(Member(&par, "value"))});
    }
  }

  const Json* phys_par = Member(&root, "phys_par");
  if (phys_par != nullptr && phys_par->is_array()) {
    for (const Json& par : *phys_par) {
      const std::string name = Text(Member(&par, "name"));
      if (name == "diameter" && !answer.diameter) answer.diameter = Number(Member(&par, "value"));
      if (name == "H" && !answer.absolute_magnitude) answer.absolute_magnitude = Number(Member(&par, "value"));
    }
  }

  const Json* covariance = Member(orbit, "covariance");
  if (covariance == nullptr || !covariance->is_object()) {
    error = "the answer holds no covariance matrix; ask the database for it with cov=mat (and full-prec=true, "
            "phys-par=true): https://ssd-api.jpl.nasa.gov/sbdb.api?sstr=OBJECT&cov=mat&full-prec=true&phys-par=true";
    return false;
  }
  SbdbCovariance& cov = answer.covariance;
  const Json* labels = Member(covariance, "labels");
  if (labels == nullptr || !labels->is_array() || labels->empty()) {
    error = "the covariance has no labels: its rows and columns cannot be named";
    return false;
  }
  for (const Json& label : *labels) {
    if (!label.is_string() || label.get<std::string>().empty()) {
      error = "the covariance's labels are not all names";
      return false;
    }
    cov.labels.push_back(label.get<std::string>());
  }
  const Json* data = Member(covariance, "data");
  if (data == nullptr || !data->is_array() || data->empty()) {
    error = "the covariance holds no data rows (ask the database with cov=mat for the full matrix)";
    return false;
  }
  for (const Json& row : *data) {
    if (!row.is_array()) {
      error = "the covariance's data is not a matrix of rows (ask the database with cov=mat for the full matrix)";
      return false;
    }
    std::vector<NumberField> cells;
    for (const Json& cell : row) cells.push_back(Number(&cell));
    cov.data.push_back(std::move(cells));
  }
  cov.epoch = Number(Member(covariance, "epoch"));
  const Json* elements = Member(covariance, "elements");
  cov.has_elements = elements != nullptr && elements->is_array();
  cov.elements = Elements(elements);
  return true;
}

}  // namespace
