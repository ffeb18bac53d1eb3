/*
 * Holds the table of a run's options and the code that works from it. Lookup, help text and scheme
 * defaults all walk kRunOptions, so a row's fields decide how its option is shown and read. Text
 * for a scheme option goes through SetSchemeOption, which parses it by the row's kind and hands
 * numbers to SetSchemeNumber; that checks them and stores them through the row's member pointer.
 * The SchemeOptions constructor sends the default texts down the same path.
 */
#include "run/run_options.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "output/clone_file.h"

namespace {

using K = OptionKind;
constexpr std::optional<SamplingMethod> kSigma = SamplingMethod::kSigma;
constexpr std::optional<SamplingMethod> kLov = SamplingMethod::kLov;

// --help shows them in this order; getopt_long knows them in it too (its words
// for an ambiguous name list them so).
constexpr OptionRow kRows[] = {
    {kInput, "input", 'i', K::kText, "FILE", "the elements-and-covariance input file"},
    {kOutput, "output", 'o', K::kName, "NAME", "the clone file's name without extension; \".KRT\" is appended"},
    {kCount, "count", 'n', K::kCount, "N", "the number of clones, 0 to {most_clones}"},
    {kClock, "clock", 'c', K::kClock, "T",
     "the clock reading HH:MM:SS.mmm that seeds the generator, so\n"
     "a run can be repeated exactly (also for the dialogue)"},
    {kQuiet, "quiet", 'q', K::kFlag, nullptr, "do not echo the input on stdout"},
    {kThreads, "threads", 't', K::kThreads, "N",
     "draw the clones on N threads (at most 64 are used); the\n"
     "default is $ORBCLONE_THREADS, else the CPUs the process\n"
     "may run on, up to 8. 1 runs on one thread alone. The clone\n"
     "file is the same, byte for byte, for every N"},
    {kMethod, "method", 'm', K::kMethod, "M",
     "random (the default: clones drawn at random), sigma (the\n"
     "sigma points, with their weights in NAME.WTS) or lov\n"
     "(points along the line of variations); see below"},
    // The sampling schemes' options (run/schemes.h).
    {kSchemeOption, "alpha", 0, K::kNumber, "A", "sigma: the points' spread (default {default})", kSigma, "1",
     &SchemeOptions::alpha},
    {kSchemeOption, "beta", 0, K::kNumber, "B", "sigma: the nominal's extra covariance weight (default {default})",
     kSigma, "2", &SchemeOptions::beta},
    {kSchemeOption, "kappa", 0, K::kNumber, "K", "sigma: the secondary spread (default {default})", kSigma, "0",
     &SchemeOptions::kappa},
    {kSchemeOption, "lov-sigma", 0, K::kPositiveNumber, "S", "lov: the points span sigma -S to S (default {default})",
     kLov, "3", &SchemeOptions::lov_sigma},
    {kSchemeOption, "lov-spacing", 0, K::kSpacing, "W",
     "lov: {default} (equal steps of sigma, the default) or\n"
     "probability (equal probability per point)",
     kLov, "uniform"},
    {kSchemeOption, "lov-scaling", 0, K::kScaling, "W",
     "lov: {default} (the direction found in units of each\n"
     "parameter's sigma, the default) or none (in the\n"
     "parameters' own units)",
     kLov, "sigma"},
    {kHelp, "help", 'h', K::kFlag, nullptr, "show this help and exit"},
    {kVersion, "version", 'V', K::kFlag, nullptr, "show the version and exit"},
};

// Where the option's words begin on its --help line.
constexpr std::size_t kHelpColumn = 23;

// The search resumes after the inserted text, so a replacement may contain what it replaces: "\n"
// becomes "\n" plus spaces without looping forever. An empty what would never run out of matches
// and must not be passed.
void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

}  // namespace

// Initialised at compile time from a constexpr array, so a SchemeOptions constructed during
// another file's static initialisation already finds the table filled.
const std::span<const OptionRow> kRunOptions(kRows);

const OptionRow* FindRunOption(std::string_view name) {
  for (const OptionRow& row : kRunOptions) {
    // The match is exact, with no abbreviations: "lov-sigma" matches the name and "lov_sigma" the
    // keyword.
    if (name == row.name || name == OptionKeyword(row)) return &row;
  }
  return nullptr;
}

std::string OptionKeyword(const OptionRow& row) {
  std::string keyword = row.name;
  for (char& c : keyword) {
    if (c == '-') c = '_';
  }
  return keyword;
}

std::string OptionHelpBlock(std::span<const OptionRow> rows) {
  std::string block;
  for (const OptionRow& row : rows) {
    // Both prefixes are 8 characters long, so the long names line up whether or not there is a
    // letter.
    std::string line = row.letter != 0 ? std::string("  -") + row.letter + ", --" : std::string("      --");
    line += row.name;
    if (row.value_name != nullptr) {
      line += ' ';
      line += row.value_name;
    }
    // At least two spaces must separate the option from its words. "      --lov-spacing W" is 21
    // characters, and 21 + 2 = 23 still fits; with 22 the words would start on the next line,
    // after 23 spaces.
    if (line.size() + 2 > kHelpColumn) {  // too long to share its line with the words
      line += '\n';
      block += line;
      line.clear();
    }
    line.resize(kHelpColumn, ' ');
    std::string help = row.help;
    if (row.default_text != nullptr) ReplaceAll(help, "{default}", row.default_text);
    ReplaceAll(help, "{most_clones}", std::to_string(kMostClones));
    // Done after the placeholders, so a line break brought in by a default text would be indented
    // too.
    ReplaceAll(help, "\n", "\n" + std::string(kHelpColumn, ' '));
    block += line + help + '\n';
  }
  return block;
}

bool ParseOptionNumber(std::string_view text, Real& value) {
  // std::from_chars takes a leading '-' but no '+', so one '+' is removed here. Without the check
  // for '-' after it, "+-1" would be read as -1. A lone "+" leaves an empty text and is refused.
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text[0] == '-') return false;  // "+-1"
  }
  if (text.empty()) return false;
  Real x = 0;
  const std::from_chars_result r = std::from_chars(text.data(), text.data() + text.size(), x);
  // "1x" fails because reading stops before the x, "1e999" because it is out of range, and "inf"
  // because it parses but is not finite. In each case value keeps what it had.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(x)) return false;
  value = x;
  return true;
}

Refusal SetSchemeNumber(const OptionRow& row, Real value, std::string_view name, std::string_view shown,
                        SchemeOptions& scheme) {
  // NaN is what leads to a refusal here: the store through row.number below relies on CheckNumber
  // turning NaN away when the pointer is null.
  if (row.number == nullptr) value = std::numeric_limits<Real>::quiet_NaN();  // no field: no number taken
  if (Refusal refusal = CheckNumber(value, row.kind == OptionKind::kPositiveNumber, name, shown)) return refusal;
  scheme.*row.number = value;
  return std::nullopt;
}

Refusal SetSchemeOption(const OptionRow& row, std::string_view text, std::string_view name, std::string_view shown,
                        SchemeOptions& scheme) {
  switch (row.kind) {
    case OptionKind::kNumber:
    case OptionKind::kPositiveNumber: {
      Real value = 0;
      // Unreadable text is passed on as NaN, so its refusal is worded by CheckNumber, just as for
      // a number that came in directly.
      if (!ParseOptionNumber(text, value)) value = std::numeric_limits<Real>::quiet_NaN();  // no finite number
      return SetSchemeNumber(row, value, name, shown, scheme);
    }
    case OptionKind::kSpacing:
      return ParseLovSpacing(text, name, shown, scheme.lov_spacing);
    case OptionKind::kScaling:
      return ParseLovScaling(text, name, shown, scheme.lov_scaling);
    case OptionKind::kFlag:
    case OptionKind::kText:
    case OptionKind::kName:
    case OptionKind::kCount:
    case OptionKind::kClock:
    case OptionKind::kThreads:
    case OptionKind::kMethod:
    case OptionKind::kFormat:
    case OptionKind::kFrame:
    case OptionKind::kGm:
      break;
  }
  // Reached by kinds that set no scheme value, such as kCount; scheme is left as it was.
  return RefusalText(name, "an option of a sampling scheme", shown);
}

// The Refusal returned is not looked at, so each default_text must satisfy its own row's rule. The
// method is not set here, because its row belongs to no scheme.
SchemeOptions::SchemeOptions() {
  for (const OptionRow& row : kRunOptions) {
    if (row.scheme && row.default_text != nullptr) SetSchemeOption(row, row.default_text, row.name, "", *this);
  }
}
