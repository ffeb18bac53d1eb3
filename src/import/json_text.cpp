#include "import/json_text.h"

#include <iterator>
#include <utility>
#include <vector>

#include "core/printable.h"
#include "platform/c_locale.h"

namespace {

// SAX handler that builds a DOM in which every number is stored as a JSON string
// holding the number's own text. Floats come with their text from the lexer;
// integers come as 64-bit values, whose decimal form is their text (a "-0" is
// the one integer text that comes back as "0"). A key that an object already
// holds stops the parse: JSON leaves the meaning of a repeated key open (a DOM
// would keep the last one silently), so such an answer has no one meaning.
class TextNumberDom {
 public:
  explicit TextNumberDom(TextJson& root) : root_(root) {}

  bool null() { return Put(TextJson(nullptr)) != nullptr; }
  bool boolean(bool v) { return Put(TextJson(v)) != nullptr; }
  bool number_integer(TextJson::number_integer_t v) { return Put(TextJson(std::to_string(v))) != nullptr; }
  bool number_unsigned(TextJson::number_unsigned_t v) { return Put(TextJson(std::to_string(v))) != nullptr; }
  bool number_float(TextJson::number_float_t, const TextJson::string_t& text) { return Put(TextJson(text)) != nullptr; }
  bool string(TextJson::string_t& v) { return Put(TextJson(std::move(v))) != nullptr; }
  bool binary(TextJson::binary_t&) { return false; }  // never produced by the JSON reader
  bool start_object(std::size_t) { return Open(TextJson::object()); }
  bool key(TextJson::string_t& k) {
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) { return Open(TextJson::array()); }
  bool end_array() { return Close(); }
  bool parse_error(std::size_t, const std::string&, const TextJson::exception& ex) {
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
    const TextJson& top = *stack_.back();
    if (top.is_object()) return "." + Escaped(key_);
    return "[" + std::to_string(top.size()) + "]";
  }
  TextJson* Put(TextJson value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    TextJson& top = *stack_.back();
    if (top.is_object()) {
      if (top.contains(key_)) {
        const std::string path = paths_.back();
        repeated_key_ = "the key \"" + Escaped(key_) + "\" appears twice in " +
                        (path.empty() ? std::string("the top-level object") : path.substr(path[0] == '.' ? 1 : 0));
        return nullptr;
      }
      TextJson& slot = top[key_];
      slot = std::move(value);
      return &slot;
    }
    top.push_back(std::move(value));
    return &top.back();
  }
  bool Open(TextJson container) {
    if (stack_.size() >= kMaxJsonDepth) {
      too_deep_ = true;
      return false;
    }
    const std::string path = stack_.empty() ? std::string() : paths_.back() + NextStep();
    TextJson* opened = Put(std::move(container));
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

  TextJson& root_;
  // The open containers. A pointer to an array's element stays valid: nothing is
  // added to that array while its last element is open.
  std::vector<TextJson*> stack_;
  std::vector<std::string> paths_;  // each open container's path from the top, "" for the top
  std::string repeated_key_;
  std::string key_;
  std::string error_;
  bool too_deep_ = false;
};

// The nlohmann message without its "[json.exception.parse_error.101] " prefix.
std::string PlainParseError(const std::string& what) {
  const std::size_t close = what.find("] ");
  return (what.rfind("[json.exception", 0) == 0 && close != std::string::npos) ? what.substr(close + 2) : what;
}

}  // namespace

bool ParseTextJson(std::string_view json, TextJson& root, JsonTextFailure& failure) {
  TextNumberDom dom(root);
  bool parsed = false;
  {
    // The lexer gives a number's text with the locale's decimal point in place of
    // the point ("1,5" under de_DE): in the C locale the text is the answer's own.
    CLocaleScope c_locale;
    parsed = TextJson::sax_parse(json.begin(), json.end(), &dom, TextJson::input_format_t::json, true, false);
  }
  if (parsed) return true;
  if (!dom.repeated_key().empty()) {
    failure = {JsonTextFailure::Kind::kRepeatedKey, dom.repeated_key()};
  } else if (dom.too_deep()) {
    failure = {JsonTextFailure::Kind::kTooDeep, ""};
  } else {
    failure = {JsonTextFailure::Kind::kSyntax, PlainParseError(dom.error())};
  }
  return false;
}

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

void Dismantle(TextJson& root) noexcept {
  const auto full = [](const TextJson& j) { return (j.is_array() || j.is_object()) && !j.empty(); };
  while (full(root)) {
    TextJson* node = &root;
    while (full(node->back())) node = &node->back();
    node->erase(std::prev(node->end()));
  }
}

const TextJson* Member(const TextJson* object, const char* key) {
  if (object == nullptr || !object->is_object()) return nullptr;
  auto it = object->find(key);
  return it == object->end() ? nullptr : &*it;
}

std::string Text(const TextJson* value) { return value != nullptr && value->is_string() ? value->get<std::string>() : ""; }

NumberField Number(const TextJson* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

