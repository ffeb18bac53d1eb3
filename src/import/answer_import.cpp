#include "import/answer_import.h"

#include <new>

#include "import/json_text.h"
#include "import/mpc_orb.h"
#include "import/oef_file.h"
#include "import/provider_solution.h"
#include "import/sbdb_answer.h"

namespace {

// Nothing but blanks, TABs and line ends, after a UTF-8 byte-order mark.
bool IsEmptyAnswer(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return bytes.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The mpc_orb.json's solution, when the text is one: false (and nothing done) when
// it is no JSON or JSON of another shape.
bool MpcOrbAnswer(std::string_view bytes, const std::optional<std::string>& object, ProviderSolution& solution,
                  bool& read, std::string& error) {
  if (WideEncoding(bytes) != nullptr) return false;
  TextJson root;
  JsonTextFailure failure;
  bool mpc_orb = false;
  try {
    mpc_orb = ParseTextJson(bytes, root, failure) && LooksLikeMpcOrb(root);
    if (mpc_orb) read = MpcOrbSolution(root, object, solution, error);
  } catch (const std::bad_alloc&) {
    Dismantle(root);
    throw;
  }
  Dismantle(root);
  return mpc_orb;
}

}  // namespace

bool ConvertProviderAnswer(std::string_view bytes, const std::optional<std::string>& object,
                           ConvertedSolution& converted, bool& provider, std::string& error) {
  provider = false;
  if (bytes.size() > kMaxAnswerBytes) return false;
  ProviderSolution solution;
  bool read = false;
  if (LooksLikeOef(bytes)) {
    provider = true;
    OefFile file;
    read = ReadOefFile(bytes, file, error) && OefSolution(file, object, solution, error);
  } else {
    provider = MpcOrbAnswer(bytes, object, solution, read, error);
  }
  return provider && read && ConvertSolution(solution, converted, error);
}

ImportResult ImportAnswer(std::string_view bytes, const std::optional<std::string>& object) {
  ImportResult result;
  if (bytes.size() <= kMaxAnswerBytes && IsEmptyAnswer(bytes)) {
    result.error = "the answer is empty: this is what the servers send for an object they do not know (check the "
                   "designation)";
    return result;
  }
  ConvertedSolution converted;
  bool provider = false;
  if (ConvertProviderAnswer(bytes, object, converted, provider, result.error)) return WriteConvertedSolution(converted);
  if (provider) return result;
  // The database's answer, and the refusal of any text that is none of these.
  result.error.clear();
  SbdbAnswer answer;
  if (!ReadSbdbAnswer(bytes, answer, result.error)) return result;
  const std::string shown = answer.object_name.empty() ? std::string("an unnamed object") : answer.object_name;
  if (ChosenObject({answer.names}, {shown}, object, result.error) < 0) return result;
  return BuildInputFile(answer);
}
