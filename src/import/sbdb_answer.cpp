/*
 * Turns the JSON text of one saved answer into an SbdbAnswer, or into a one-line reason why it
 * cannot be used. ReadSbdbAnswer refuses a text by size and encoding before any parsing, then owns
 * the parsed tree while ReadParsed copies the fields out of it. The covariance is read last, so a
 * refusal for want of one leaves an answer whose names, orbit and physical parameters are already
 * filled. JSON types are checked here; the decimal form of the numbers and the shape of the matrix
 * are left to the builder of the input file.
 */
#include "import/sbdb_answer.h"

#include <iterator>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "import/json_text.h"

namespace {

using Json = TextJson;

// A missing list and an empty one give the same empty vector; a caller that must tell them apart
// has to look at the JSON itself, as ReadParsed does for has_elements. An item without a usable
// value stays in the list with its value empty.
std::vector<SbdbElement> Elements(const Json* list) {
  std::vector<SbdbElement> result;
  if (list == nullptr || !list->is_array()) return result;
  for (const Json& item : *list) {
    if (!item.is_object()) continue;
    result.push_back({Text(Member(&item, "name")), Text(Member(&item, "label")), Number(Member(&item, "value"))});
  }
  return result;
}

bool ReadParsed(std::string_view json, Json& root, SbdbAnswer& answer, std::string& error);

}  // namespace

std::string TooLargeText(const std::string& size) {
  return "too large to be an answer of the database's object look-up (" + size + " bytes; real answers are a few " +
         "kilobytes, and at most " + std::to_string(kMaxAnswerBytes) + " bytes are read)";
}

bool ReadSbdbAnswer(std::string_view json, SbdbAnswer& answer, std::string& error) {
  // Cleared first, because names, labels and rows are appended below: an answer object used twice
  // would otherwise mix two texts.
  answer = SbdbAnswer{};
  // The limit itself passes: 2097152 bytes are parsed, 2097153 are refused.
  if (json.size() > kMaxAnswerBytes) {
    error = TooLargeText(std::to_string(json.size()));
    return false;
  }
  if (const char* encoding = WideEncoding(json)) {
    error = std::string("not UTF-8 (") + encoding + "?)";
    return false;
  }
  // The tree lives here and not in ReadParsed, whose many returns then all lead to the one
  // Dismantle below. The handler repeats that step for an allocation that fails half-way, and
  // passes the exception on to the caller.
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
  JsonTextFailure failure;
  if (!ParseTextJson(json, root, failure)) {
    switch (failure.kind) {
      case JsonTextFailure::Kind::kRepeatedKey:
        error = "not an answer of the database's object look-up: " + failure.detail +
                " (a JSON object that repeats a key has no one meaning)";
        break;
      case JsonTextFailure::Kind::kTooDeep:
        error = "not an answer of the database's object look-up (JSON nested more than " +
                std::to_string(kMaxJsonDepth) + " deep)";
        break;
      case JsonTextFailure::Kind::kSyntax:
        error = "not a complete JSON text (" + failure.detail + ")";
        break;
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
  for (const char* key : {"fullname", "shortname", "des"}) {
    const std::string name = Text(Member(object, key));
    if (!name.empty()) answer.names.push_back(name);
  }
  // The pieces of the full name "433 Eros (A898 PA)": the name after the number,
  // and the provisional designation in parentheses.
  const std::string shortname = Text(Member(object, "shortname"));
  // Everything after the first blank: in "433 Eros" it stands at index 3, so "Eros" is added. A
  // blank at the very end adds nothing.
  if (const std::size_t blank = shortname.find(' '); blank != std::string::npos && blank + 1 < shortname.size()) {
    answer.names.push_back(shortname.substr(blank + 1));
  }
  const std::string& full = answer.object_name;
  // From the first opening to the last closing parenthesis: in the name above they stand at 9 and
  // 17, so the 7 characters from 10 give "A898 PA". An empty pair is skipped.
  if (const std::size_t open = full.find('('), close = full.rfind(')');
      open != std::string::npos && close != std::string::npos && close > open + 1) {
    answer.names.push_back(full.substr(open + 1, close - open - 1));
  }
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
      // The first entry with a value wins; one whose value is null leaves the field empty for a
      // later entry.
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
    // A cell that holds no number is kept as an empty field, so that the others keep their columns
    // and CheckMatrix can name the place.
    for (const Json& cell : row) cells.push_back(Number(&cell));
    cov.data.push_back(std::move(cells));
  }
  cov.epoch = Number(Member(covariance, "epoch"));
  const Json* elements = Member(covariance, "elements");
  // An empty array counts as present too: PickElements then looks in it alone and does not fall
  // back on the orbit's elements.
  cov.has_elements = elements != nullptr && elements->is_array();
  cov.elements = Elements(elements);
  return true;
}

}  // namespace
