// SbdbAnswer: what the import takes from one saved answer of the small-body
// database's object look-up, every number as the database's own text.
//
// The JSON is read by import/json_text.h, so that a number is kept as the text it
// was written with and never passes through binary floating point (the database
// writes most numbers as strings anyway). nlohmann stays inside the readers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A JSON value that can hold a number: a string's bytes or a number's own text.
// nullopt for null, a missing member, or any other kind of value.
using NumberField = std::optional<std::string>;

struct SbdbElement {
  std::string name;   // "e", "a", "q", "i", "om", "w", "ma", "tp", ...
  std::string label;  // "e", "a", "q", "i", "node", "peri", "M", "tp", ...
  NumberField value;
};

struct SbdbModelPar {
  std::string name;  // "A1", "A2", "A3", "DT", "S0", "RHO", ...
  std::string kind;  // "EST" (estimated) or "SET" (fixed)
  NumberField value;
};

struct SbdbCovariance {
  std::vector<std::string> labels;
  std::vector<std::vector<NumberField>> data;  // rows as given (shape not checked here)
  NumberField epoch;
  bool has_elements = false;          // the covariance's own `elements` block
  std::vector<SbdbElement> elements;  // the elements at the covariance's epoch
};

struct SbdbAnswer {
  std::string object_name;  // object.fullname, else object.des; may be empty
  std::vector<std::string> names;  // every name it goes by: fullname, shortname, des, "Eros", "A898 PA"
  std::string orbit_id;     // orbit.orbit_id; may be empty
  NumberField orbit_epoch;
  std::vector<SbdbElement> orbit_elements;
  SbdbCovariance covariance;
  std::vector<SbdbModelPar> model_pars;
  NumberField diameter;          // phys_par "diameter", km
  NumberField absolute_magnitude;  // phys_par "H"
};

// The largest answer read; real answers are a few kilobytes (the saved ones 5 to
// 12 kB). Reading an answer takes up to some 50 times its size in memory
// (measured: an answer of 2 MB padded with a long array of numbers peaked at
// 101 MB, /usr/bin/time -f %M on a Release build).
inline constexpr std::size_t kMaxAnswerBytes = 2u << 20;

// The refusal of an answer of `size` bytes (a number, or "more than N").
std::string TooLargeText(const std::string& size);

// ReadSbdbAnswer: parses `json` and fills `answer`. False, with a one-line reason
// in `error`, when the text is not a complete JSON text, is the database's "not
// found" (or any other message-only) answer, holds no orbit, holds no covariance
// matrix, or its covariance has no labels or no data rows.
bool ReadSbdbAnswer(std::string_view json, SbdbAnswer& answer, std::string& error);
