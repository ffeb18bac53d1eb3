// JSON read so that every number stays the text it was written with: the readers
// of the database's answer and of the Minor Planet Center's mpc_orb.json share it.
//
// The JSON is parsed by nlohmann-json through its SAX interface, so that a number
// never passes through binary floating point: the DOM holds it as a JSON string of
// its own text (most providers write numbers as strings anyway, and then the two
// look the same). nlohmann stays inside the import's readers.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

using TextJson = nlohmann::json;

// A JSON value that can hold a number: a string's bytes or a number's own text.
// nullopt for null, a missing member, or any other kind of value.
using NumberField = std::optional<std::string>;

// A real answer nests four deep; anything far deeper is not one.
inline constexpr std::size_t kMaxJsonDepth = 64;

// Why ParseTextJson refused a text.
struct JsonTextFailure {
  enum class Kind { kSyntax, kRepeatedKey, kTooDeep } kind = Kind::kSyntax;
  // kSyntax: the parser's message without its "[json.exception...] " prefix;
  // kRepeatedKey: "the key \"K\" appears twice in PATH" (PATH as
  // orbit.covariance.elements[0], "the top-level object" for the outermost).
  std::string detail;
};

// ParseTextJson: parses `json` (in the C locale) into `root`, every number as the
// string of its text. A key that an object already holds stops the parse: JSON
// leaves the meaning of a repeated key open (a DOM would keep the last one
// silently). False, with `failure` set, for a text that is not one complete JSON
// value, repeats a key or nests deeper than kMaxJsonDepth. An allocation failure
// throws std::bad_alloc with `root` holding what was built: Dismantle it.
bool ParseTextJson(std::string_view json, TextJson& root, JsonTextFailure& failure);

// The encoding a JSON text starting with these bytes is in, when it is not UTF-8
// (JSON's first two characters are ASCII, so the NULs among its first four bytes
// tell UTF-16 and UTF-32 apart, with or without a byte-order mark): "UTF-16",
// "UTF-32", or nullptr for UTF-8 (or text that is no JSON in any encoding).
const char* WideEncoding(std::string_view json);

// A text of an answer, quoted in a message: control bytes (which would reach the
// terminal as commands), the backslash and the double quote are written as C
// escapes; every other byte (UTF-8 included) as it is.
std::string Escaped(std::string_view text);

// Empties `root` without allocating. nlohmann's destructor reserves room for a
// container's elements before it frees them, and an allocation that fails there
// (the memory ran out while the DOM was built) ends the process from a noexcept
// destructor: here the deepest last element is taken out, one at a time, until
// no container holds anything, which the destructor then frees without help.
void Dismantle(TextJson& root) noexcept;

// The member `key` of an object, or nullptr (also when `object` is none).
const TextJson* Member(const TextJson* object, const char* key);
// A string's bytes, or "" for anything else.
std::string Text(const TextJson* value);
// A string's bytes (a number's text), or nullopt for anything else.
NumberField Number(const TextJson* value);
