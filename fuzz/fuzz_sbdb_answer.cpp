// The import over arbitrary bytes: ImportAnswer, which recognises the database's
// answer (ReadSbdbAnswer, BuildInputFile), an OrbFit element file (ReadOefFile,
// OefSolution) and an mpc_orb.json (MpcOrbSolution), and converts the last two
// (ConvertSolution, WriteConvertedSolution); once without --object and once with
// the object named by the input's first line.
//
// Properties: nothing crashes, leaks or reads out of bounds (the sanitizers); a
// refusal always says why, in one line; an accepted answer gives an input file the
// input stage can read: only CR LF line ends and no Ctrl-Z (which would end the
// data early), 13 lines and then one covariance row of n fields for each of n = 6
// to 9 parameters, one label each, and the epoch ending before the diameter's
// columns of line 1.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "import/answer_import.h"
#include "import/sbdb_import.h"

namespace {

std::vector<std::string_view> CrLfLines(std::string_view text, std::string_view input) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find("\r\n");
    FuzzCheck(end != std::string_view::npos, "the input file's last line has no CR LF", input);
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 2);
  }
  return lines;
}

void CheckImport(std::string_view input, const std::optional<std::string>& object) {
  const ImportResult result = ImportAnswer(input, object);
  if (!result.ok) {
    FuzzCheck(!result.error.empty(), "the import refused the answer without a reason", input);
    FuzzCheck(result.error.find('\n') == std::string::npos, "a refusal of more than one line", input);
    return;
  }
  const int n = result.parameter_count;
  FuzzCheck(n >= 6 && n <= 9, "the input file varies fewer than 6 or more than 9 parameters", input);
  FuzzCheck(result.labels.size() == static_cast<std::size_t>(n), "not one label per parameter", input);
  const std::vector<std::string_view> lines = CrLfLines(result.file_text, input);
  FuzzCheck(lines.size() == static_cast<std::size_t>(13 + n), "not 13 lines and n covariance rows", input);
  for (std::string_view line : lines) {
    FuzzCheck(line.find_first_of(std::string_view("\r\n\x1a", 3)) == std::string_view::npos,
              "a CR, an LF or a Ctrl-Z inside a line", input);
  }
  // The epoch ends before the diameter's columns: character 14 is blank, or (no
  // diameter written) characters 15 to 22 are.
  FuzzCheck(lines[0].size() >= 22 && (lines[0][13] == ' ' || lines[0].substr(14, 8) == std::string(8, ' ')),
            "the epoch runs into the diameter's columns of line 1", input);
  for (int row = 0; row < n; ++row) {
    const std::string_view text = lines[static_cast<std::size_t>(13 + row)];
    FuzzCheck(!text.empty() && text[0] == '\t', "a covariance row does not start with a TAB", input);
    int fields = 1;
    for (char c : text.substr(1)) fields += c == ' ';
    FuzzCheck(fields == n, "a covariance row does not hold n values", input);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckImport(input, std::nullopt);
  // The object named by the first line (an OrbFit file's header line, or any text).
  const std::size_t end = input.find('\n');
  CheckImport(input, std::string(input.substr(0, std::min<std::size_t>(end, 64))));
  return 0;
}
