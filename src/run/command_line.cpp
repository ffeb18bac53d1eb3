#include "run/command_line.h"

#include <getopt.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/exit_status.h"
#include "core/printable.h"
#include "output/clone_file.h"
#include "platform/system_clock.h"
#include "run/clone_pipeline.h"
#include "run/output_name.h"
#include "run/scheme_run.h"

namespace {

// One option of a command: its long name, its letter, whether it takes a value.
struct OptionRow {
  int id;  // the command's own code for it
  const char* long_name;
  char letter;
  bool takes_value;
};

// The main command line's options. A new option is one row here, one case in
// ParseCommandLine and a line in UsageText.
enum MainOption {
  kInput, kOutput, kCount, kClock, kQuiet, kThreads, kHelp, kVersion,
  kMethod, kAlpha, kBeta, kKappa, kLovSigma, kLovSpacing, kLovScaling,
};
// A letter of 0: the option has a long name only.
constexpr OptionRow kMainOptions[] = {
    {kInput, "input", 'i', true},  {kOutput, "output", 'o', true}, {kCount, "count", 'n', true},
    {kClock, "clock", 'c', true},  {kQuiet, "quiet", 'q', false},  {kThreads, "threads", 't', true},
    {kHelp, "help", 'h', false},   {kVersion, "version", 'V', false},
    // The sampling schemes (run/scheme_run.h).
    {kMethod, "method", 'm', true},  {kAlpha, "alpha", 0, true},          {kBeta, "beta", 0, true},
    {kKappa, "kappa", 0, true},      {kLovSigma, "lov-sigma", 0, true},   {kLovSpacing, "lov-spacing", 0, true},
    {kLovScaling, "lov-scaling", 0, true},
};

enum ImportOption { kImportOutput, kImportObject, kImportHelp };
constexpr OptionRow kImportOptions[] = {
    {kImportOutput, "output", 'o', true},
    {kImportObject, "object", 0, true},  // the object of a file of several
    {kImportHelp, "help", 'h', false},
};

// The export's options (--frame and --gm have no letter).
enum ExportOption { kExportFormat, kExportOutput, kExportFrame, kExportGm, kExportThreads, kExportHelp };
constexpr OptionRow kExportOptions[] = {
    {kExportFormat, "format", 'f', true}, {kExportOutput, "output", 'o', true},  {kExportFrame, "frame", 0, true},
    {kExportGm, "gm", 0, true},           {kExportThreads, "threads", 't', true}, {kExportHelp, "help", 'h', false},
};

// getopt_long's code for the long form of the k-th option: above every letter, so
// that optopt tells a long option from a short one after an error.
constexpr int kLongCodeBase = 256;

// Ends a text written to `out` (help, version): a write that failed, such as into
// /dev/full, is a failure with its reason, as GNU tools have it.
int Finished(std::FILE* out, std::FILE* err) {
  if (std::fflush(out) != 0 || std::ferror(out)) {
    const int reason = errno;
    std::fprintf(err, "orbclone: write error: %s\n", std::strerror(reason != 0 ? reason : EIO));
    return kExitFailed;
  }
  return kExitSuccess;
}

using Error = std::optional<std::string>;  // one line when something is wrong

// The message for the unknown or ambiguous long option `word` ("--name" or
// "--name=value"), in getopt_long's wording.
std::string UnknownLongOption(std::string_view word, std::span<const OptionRow> rows) {
  std::string_view name = word.substr(2);
  name = name.substr(0, name.find('='));
  std::string possibilities;
  int matches = 0;
  for (const OptionRow& row : rows) {
    if (std::string_view(row.long_name).substr(0, name.size()) == name) {
      ++matches;
      possibilities += " '--" + std::string(row.long_name) + "'";
    }
  }
  if (matches >= 2) return "option '" + Printable(word) + "' is ambiguous; possibilities:" + possibilities;
  return "unrecognized option '" + Printable(word) + "'";
}

// Reads the options and operands of argv[1..argc-1] in their order, calling
// `option` with each option's id and value (nullptr when it takes none) and
// `operand` with each other word; the first error ends the scan.
Error ScanOptions(int argc, const char* const* argv, std::span<const OptionRow> rows,
                  const std::function<Error(int id, const char* value)>& option,
                  const std::function<Error(const char* operand)>& operand) {
  // "-": operands are returned in place (code 1), never moved behind the options;
  // ":": getopt_long prints nothing and reports a missing value as ':'.
  std::string letters = "-:";
  std::vector<struct option> longs;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    if (rows[k].letter != 0) {  // 0: a long name alone
      letters += rows[k].letter;
      if (rows[k].takes_value) letters += ':';
    }
    longs.push_back({rows[k].long_name, rows[k].takes_value ? required_argument : no_argument, nullptr,
                     kLongCodeBase + static_cast<int>(k)});
  }
  longs.push_back({nullptr, 0, nullptr, 0});
  // getopt_long takes char* const* but changes only the order of the pointers,
  // and with "-" not even that: a copy keeps the caller's array untouched.
  std::vector<char*> words;
  for (int k = 0; k < argc; ++k) words.push_back(const_cast<char*>(argv[k]));
  words.push_back(nullptr);

  const auto row_of_code = [&](int code) -> const OptionRow* {
    if (code >= kLongCodeBase) return &rows[static_cast<std::size_t>(code - kLongCodeBase)];
    for (const OptionRow& row : rows) {
      if (row.letter != 0 && row.letter == code) return &row;
    }
    return nullptr;
  };
  optind = 0;  // GNU: a full reset, so that each call starts afresh
  opterr = 0;
  for (;;) {
    const int code = getopt_long(argc, words.data(), letters.c_str(), longs.data(), nullptr);
    if (code == -1) break;
    if (code == 1) {
      if (Error error = operand(optarg)) return error;
      continue;
    }
    if (code == ':') {
      const OptionRow* row = row_of_code(optopt);
      if (optopt >= kLongCodeBase) return "option '--" + std::string(row->long_name) + "' requires an argument";
      return "option requires an argument -- '" + Printable(std::string(1, static_cast<char>(optopt))) + "'";
    }
    if (code == '?') {
      if (optopt >= kLongCodeBase) {
        return "option '--" + std::string(row_of_code(optopt)->long_name) + "' doesn't allow an argument";
      }
      if (optopt != 0) return "invalid option -- '" + Printable(std::string(1, static_cast<char>(optopt))) + "'";
      return UnknownLongOption(words[optind - 1], rows);  // getopt_long has stepped past it
    }
    if (Error error = option(row_of_code(code)->id, optarg)) return error;
  }
  for (int k = optind; k < argc; ++k) {  // the words after "--"
    if (Error error = operand(words[k])) return error;
  }
  return std::nullopt;
}

// --count: decimal digits only, 0 to 2147483646 (the last record index must stay
// a signed 32-bit value).
bool ParseCount(std::string_view text, std::int32_t& count) {
  if (text.empty() || text.size() > 10) return false;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > kMostClones) return false;
  count = static_cast<std::int32_t>(value);
  return true;
}

// A scheme's number (--alpha, --lov-sigma, ...): a decimal number as std::from_chars
// reads it (the same in every locale), a '+' allowed in front, the whole text,
// finite.
bool ParseSchemeNumber(std::string_view text, Real& value) {
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text[0] == '-') return false;  // "+-1"
  }
  if (text.empty()) return false;
  Real x = 0;
  const std::from_chars_result r = std::from_chars(text.data(), text.data() + text.size(), x);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(x)) return false;
  value = x;
  return true;
}

// Which scheme an option belongs to (kRandom: every scheme's).
SamplingMethod SchemeOf(MainOption option) {
  switch (option) {
    case kAlpha:
    case kBeta:
    case kKappa:
      return SamplingMethod::kSigma;
    case kLovSigma:
    case kLovSpacing:
    case kLovScaling:
      return SamplingMethod::kLov;
    default:
      return SamplingMethod::kRandom;
  }
}

const char* LongName(MainOption option) {
  for (const OptionRow& row : kMainOptions) {
    if (row.id == option) return row.long_name;
  }
  return "";
}

CommandLine UsageError(std::string message, const char* help_command) {
  CommandLine cl;
  cl.mode = CommandLine::Mode::kUsageError;
  cl.error = std::move(message);
  cl.help_command = help_command;
  return cl;
}

// The words after "import" (argv[0] is "import").
CommandLine ParseImport(int argc, const char* const* argv) {
  CommandLine cl;
  bool help = false;
  std::optional<std::string> answer;
  const Error error = ScanOptions(
      argc, argv, kImportOptions,
      [&](int id, const char* value) -> Error {
        if (id == kImportHelp) {
          help = true;
        } else if (id == kImportObject) {
          if (cl.import.object) return "import takes one --object";
          if (*value == '\0') return "option '--object' needs an object's name";
          cl.import.object = value;
        } else {
          if (cl.import.output_path) return "import takes one --output";
          if (*value == '\0') return "option '--output' needs a file name";
          cl.import.output_path = value;
        }
        return std::nullopt;
      },
      [&](const char* word) -> Error {
        if (answer) return "import takes one answer file, not '" + Printable(word) + "' as well";
        answer = word;
        return std::nullopt;
      });
  if (error) return UsageError(*error, "orbclone import");
  if (help) {
    cl.mode = CommandLine::Mode::kImportHelp;
    return cl;
  }
  if (!answer) return UsageError("import needs the answer file (orbclone import ANSWER)", "orbclone import");
  cl.import.answer_path = *answer;
  cl.mode = CommandLine::Mode::kImport;
  return cl;
}

// The words after "export" (argv[0] is "export").
CommandLine ParseExport(int argc, const char* const* argv) {
  CommandLine cl;
  ExportOptions& options = cl.export_options;
  bool help = false, has_format = false;
  const char* frame_word = nullptr;  // --frame or --gm as given: they apply to states only
  const char* gm_word = nullptr;
  std::optional<std::string> clone_file;
  const Error error = ScanOptions(
      argc, argv, kExportOptions,
      [&](int id, const char* value) -> Error {
        switch (static_cast<ExportOption>(id)) {
          case kExportFormat:
            if (!ParseExportFormat(value, options.format)) {
              return "invalid format '" + Printable(value) + "': states, elements or mercury";
            }
            has_format = true;
            break;
          case kExportOutput:
            if (options.output_path) return "export takes one --output";
            if (*value == '\0') return "option '--output' needs a file name";
            options.output_path = value;
            break;
          case kExportFrame:
            if (!ParseReferenceFrame(value, options.frame)) {
              return "invalid frame '" + Printable(value) + "': ecliptic or equatorial";
            }
            frame_word = value;
            break;
          case kExportGm:
            if (!ParseGm(value, options.gm)) {
              return "invalid GM '" + Printable(value) + "': a number above 0 in au^3/d^2, e.g. 2.9591220828411951e-4";
            }
            gm_word = value;
            break;
          case kExportThreads:
            if (!ParseThreadCount(value, options.threads)) {
              return "invalid thread count '" + Printable(value) + "': a whole number from 1 to 9999";
            }
            break;
          case kExportHelp:
            help = true;
            break;
        }
        return std::nullopt;
      },
      [&](const char* word) -> Error {
        if (clone_file) return "export takes one clone file, not '" + Printable(word) + "' as well";
        clone_file = word;
        return std::nullopt;
      });
  if (error) return UsageError(*error, "orbclone export");
  if (help) {
    cl.mode = CommandLine::Mode::kExportHelp;
    return cl;
  }
  if (!clone_file) {
    return UsageError("export needs the clone file (orbclone export FILE.KRT --format FORMAT)", "orbclone export");
  }
  if (!has_format) return UsageError("export needs --format states, elements or mercury", "orbclone export");
  if (options.format != ExportFormat::kStates && (frame_word != nullptr || gm_word != nullptr)) {
    return UsageError(std::string(frame_word != nullptr ? "--frame" : "--gm") + " applies to --format states",
                      "orbclone export");
  }
  options.clone_file = *clone_file;
  cl.mode = CommandLine::Mode::kExport;
  return cl;
}

}  // namespace

const char* UsageText() {
  return "Usage: orbclone\n"
         "       orbclone --input FILE --output NAME --count N [--clock HH:MM:SS.mmm] [--quiet]\n"
         "                [--threads N]\n"
         "       orbclone --input FILE --output NAME --method sigma [--alpha A] [--beta B]\n"
         "                [--kappa K] [--count 2n] [--quiet] [--threads N]\n"
         "       orbclone --input FILE --output NAME --method lov --count N\n"
         "                [--lov-sigma S] [--lov-spacing uniform|probability]\n"
         "                [--lov-scaling sigma|none] [--quiet] [--threads N]\n"
         "       orbclone [--clock HH:MM:SS.mmm] [--threads N]\n"
         "       orbclone import ANSWER [--output FILE] [--object NAME]\n"
         "       orbclone export FILE.KRT --format states|elements|mercury [--output FILE]\n"
         "                [--frame ecliptic|equatorial] [--gm GM] [--threads N]\n"
         "\n"
         "Draws clones of an orbit from the normal distribution of its covariance and\n"
         "writes them to a .KRT clone file.\n"
         "\n"
         "With no arguments, asks in the terminal for the input file, the output name\n"
         "and the number of clones, echoes every value it reads, writes the clone file\n"
         "and waits for a key.\n"
         "\n"
         "  -i, --input FILE     the elements-and-covariance input file\n"
         "  -o, --output NAME    the clone file's name without extension; \".KRT\" is appended\n"
         "  -n, --count N        the number of clones, 0 to 2147483646\n"
         "  -c, --clock T        the clock reading HH:MM:SS.mmm that seeds the generator, so\n"
         "                       a run can be repeated exactly (also for the dialogue)\n"
         "  -q, --quiet          do not echo the input on stdout\n"
         "  -t, --threads N      draw the clones on N threads (at most 64 are used); the\n"
         "                       default is $ORBCLONE_THREADS, else the CPUs the process\n"
         "                       may run on, up to 8. 1 runs on one thread alone. The clone\n"
         "                       file is the same, byte for byte, for every N\n"
         "  -m, --method M       random (the default: clones drawn at random), sigma (the\n"
         "                       sigma points, with their weights in NAME.WTS) or lov\n"
         "                       (points along the line of variations); see below\n"
         "      --alpha A        sigma: the points' spread (default 1)\n"
         "      --beta B         sigma: the nominal's extra covariance weight (default 2)\n"
         "      --kappa K        sigma: the secondary spread (default 0)\n"
         "      --lov-sigma S    lov: the points span sigma -S to S (default 3)\n"
         "      --lov-spacing W  lov: uniform (equal steps of sigma, the default) or\n"
         "                       probability (equal probability per point)\n"
         "      --lov-scaling W  lov: sigma (the direction found in units of each\n"
         "                       parameter's sigma, the default) or none (in the\n"
         "                       parameters' own units)\n"
         "  -h, --help           show this help and exit\n"
         "  -V, --version        show the version and exit\n"
         "\n"
         "A batch run writes JPLDAT.TMP in the working directory and NAME.KRT, echoes the\n"
         "input on stdout and reports the clock reading it used on stderr.\n"
         "Exit status: 0 written, 1 failed run (no clone file), 2 usage error.\n"
         "\n"
         "Sampling schemes (n = the varied parameters, x0 the nominal values, C = L L'\n"
         "the covariance and its Cholesky factor; record 0 is always x0):\n"
         "  random  N clones x0 + L z, z standard normal from the generator: a random\n"
         "          sample, for statistics of anything computed from the clones.\n"
         "  sigma   the 2n points x0 + s L[:,i] (records 1..n) and x0 - s L[:,i]\n"
         "          (n+1..2n), lambda = A^2 (n + K) - n, s = sqrt(n + lambda); weights\n"
         "          Wm0 = lambda / (n + lambda), Wc0 = Wm0 + 1 - A^2 + B, every other\n"
         "          1 / (2 (n + lambda)), one line per record in NAME.WTS. Propagate the\n"
         "          2n + 1 orbits and take their weighted mean and covariance: the\n"
         "          unscented transform, a few orbits instead of thousands. n + lambda\n"
         "          must be above 0; a --count other than 2n is refused (both checked\n"
         "          once the input is read, exit 2).\n"
         "  lov     N points x0 + sigma_k d along the weak direction d = sqrt(l1) S v1,\n"
         "          (l1, v1) the largest eigenpair of S^-1 C S^-1 (S = diag(sqrt(C_ii)),\n"
         "          or I with --lov-scaling none), at squared distance sigma_k^2;\n"
         "          uniform: sigma_k = -S + 2 S (k - 1) / (N - 1); probability:\n"
         "          sigma_k = Phi^-1(Phi(-S) + (k - 1/2) (Phi(S) - Phi(-S)) / N). For\n"
         "          following the uncertainty where it is widest (close approaches,\n"
         "          impact searches) with few orbits.\n"
         "  sigma and lov read no clock (--clock is refused) and give the same files\n"
         "  every time, for every --threads. More in doc/sampling.md.\n"
         "\n"
         "  orbclone import ANSWER --output obj.txt   makes an input file from a saved answer\n"
         "  of the small-body database, an OrbFit element file (ESA NEOCC, NEODyS) or an\n"
         "  mpc_orb.json (see orbclone import --help); then\n"
         "  orbclone --input obj.txt --output obj --count 1000   writes obj.KRT.\n"
         "  orbclone export obj.KRT --format states --output obj.csv   writes the clones'\n"
         "  heliocentric states at the epoch for an integrator (see orbclone export --help).\n";
}

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  if (argc >= 2 && std::strcmp(argv[1], "import") == 0) return ParseImport(argc - 1, argv + 1);
  if (argc >= 2 && std::strcmp(argv[1], "export") == 0) return ParseExport(argc - 1, argv + 1);
  CommandLine cl;
  bool has_input = false, has_output = false, has_count = false, quiet = false;
  bool help = false, version = false;
  std::vector<MainOption> scheme_options;  // the options of one scheme given, in their order
  const Error error = ScanOptions(
      argc, argv, kMainOptions,
      [&](int id, const char* value) -> Error {
        switch (static_cast<MainOption>(id)) {
          case kInput:
            cl.batch.input_name = value;
            has_input = true;
            break;
          case kOutput:
            if (const std::optional<std::string> problem = OutputNameProblem(value)) {
              return InvalidOutputNameText(value, *problem);
            }
            cl.batch.output_name = value;
            has_output = true;
            break;
          case kCount:
            if (!ParseCount(value, cl.batch.clone_count)) {
              return "invalid count '" + Printable(value) + "': a whole number from 0 to 2147483646";
            }
            has_count = true;
            break;
          case kClock:
            if (!ParseClockReading(value, cl.clock)) {
              return "invalid clock reading '" + Printable(value) + "': HH:MM:SS.mmm, e.g. 12:00:00.000";
            }
            cl.has_clock = true;
            break;
          case kQuiet:
            quiet = true;
            break;
          case kThreads:
            if (!ParseThreadCount(value, cl.threads)) {
              return "invalid thread count '" + Printable(value) + "': " + ThreadCountRule();
            }
            break;
          case kHelp:
            help = true;
            break;
          case kVersion:
            version = true;
            break;
          case kMethod: {
            const std::string_view word = value;
            if (word == "random") {
              cl.batch.scheme.method = SamplingMethod::kRandom;
            } else if (word == "sigma") {
              cl.batch.scheme.method = SamplingMethod::kSigma;
            } else if (word == "lov") {
              cl.batch.scheme.method = SamplingMethod::kLov;
            } else {
              return "invalid method '" + Printable(value) + "': random, sigma or lov";
            }
            break;
          }
          case kAlpha:
          case kBeta:
          case kKappa: {
            static const char* const kNames[] = {"alpha", "beta", "kappa"};
            Real* const targets[] = {&cl.batch.scheme.alpha, &cl.batch.scheme.beta, &cl.batch.scheme.kappa};
            const int k = id - kAlpha;
            if (!ParseSchemeNumber(value, *targets[k])) {
              return std::string("invalid ") + kNames[k] + " '" + Printable(value) + "': a finite number";
            }
            scheme_options.push_back(static_cast<MainOption>(id));
            break;
          }
          case kLovSigma:
            if (!ParseSchemeNumber(value, cl.batch.scheme.lov_sigma) || !(cl.batch.scheme.lov_sigma > 0)) {
              return "invalid largest sigma '" + Printable(value) + "': a finite number greater than 0";
            }
            scheme_options.push_back(kLovSigma);
            break;
          case kLovSpacing: {
            const std::string_view word = value;
            if (word == "uniform") {
              cl.batch.scheme.lov_spacing = LovSpacing::kUniform;
            } else if (word == "probability") {
              cl.batch.scheme.lov_spacing = LovSpacing::kProbability;
            } else {
              return "invalid spacing '" + Printable(value) + "': uniform or probability";
            }
            scheme_options.push_back(kLovSpacing);
            break;
          }
          case kLovScaling: {
            const std::string_view word = value;
            if (word == "sigma") {
              cl.batch.scheme.lov_scaling = LovScaling::kSigma;
            } else if (word == "none") {
              cl.batch.scheme.lov_scaling = LovScaling::kNone;
            } else {
              return "invalid scaling '" + Printable(value) + "': sigma or none";
            }
            scheme_options.push_back(kLovScaling);
            break;
          }
        }
        return std::nullopt;
      },
      [](const char* word) -> Error { return "unexpected argument '" + Printable(word) + "'"; });
  if (error) return UsageError(*error, "orbclone");
  if (help) {
    cl.mode = CommandLine::Mode::kHelp;
    return cl;
  }
  if (version) {
    cl.mode = CommandLine::Mode::kVersion;
    return cl;
  }
  // The schemes' rules: an option of one scheme with another, the clock with a
  // scheme that reads none, a scheme's run in the dialogue.
  const SamplingMethod method = cl.batch.scheme.method;
  const std::string method_word = std::string("--method ") + MethodName(method);
  for (const MainOption option : scheme_options) {
    if (SchemeOf(option) != method) {
      return UsageError("--" + std::string(LongName(option)) + " belongs to --method " +
                            MethodName(SchemeOf(option)) + ", not " + method_word,
                        "orbclone");
    }
  }
  const bool deterministic = method != SamplingMethod::kRandom;
  if (deterministic) {
    if (cl.has_clock) return UsageError("--clock has no effect with " + method_word, "orbclone");
    if (!has_input && !has_output && !has_count) {
      return UsageError(method_word + " applies to a batch run (--input, --output); the dialogue draws random clones",
                        "orbclone");
    }
    if (method == SamplingMethod::kLov && has_count && cl.batch.clone_count < 1) {
      return UsageError("--method lov needs a --count of at least 1", "orbclone");
    }
  }
  if (has_input || has_output || has_count) {
    if (!has_input) return UsageError("missing --input FILE", "orbclone");
    if (!has_output) return UsageError("missing --output NAME", "orbclone");
    // The sigma points' count is 2n, known once the input is read.
    if (!has_count && method != SamplingMethod::kSigma) return UsageError("missing --count N", "orbclone");
    cl.batch.count_given = has_count;
    cl.mode = CommandLine::Mode::kBatch;
    cl.batch.quiet = quiet;
    cl.batch.has_clock = cl.has_clock;
    cl.batch.clock = cl.clock;
    cl.batch.threads = cl.threads;
    return cl;
  }
  if (quiet) return UsageError("--quiet applies to a batch run (--input, --output, --count)", "orbclone");
  cl.mode = CommandLine::Mode::kInteractive;
  return cl;
}

int RunSimpleCommand(const CommandLine& cl, std::FILE* out, std::FILE* err) {
  switch (cl.mode) {
    case CommandLine::Mode::kHelp:
      errno = 0;
      std::fputs(UsageText(), out);
      return Finished(out, err);
    case CommandLine::Mode::kImportHelp:
      errno = 0;
      std::fputs(ImportHelpText(), out);
      return Finished(out, err);
    case CommandLine::Mode::kVersion:
      errno = 0;
      std::fprintf(out, "orbclone %s\n", ORBCLONE_VERSION);
      return Finished(out, err);
    case CommandLine::Mode::kUsageError:
      std::fprintf(err, "orbclone: %s\nTry '%s --help' for more information.\n", cl.error.c_str(),
                   cl.help_command.c_str());
      return kExitUsage;
    case CommandLine::Mode::kImport:
      return ImportCommand(cl.import, out, err);
    case CommandLine::Mode::kExportHelp:
      errno = 0;
      std::fputs(ExportHelpText(), out);
      return Finished(out, err);
    case CommandLine::Mode::kExport:
      return ExportCommand(cl.export_options, out, err);
    case CommandLine::Mode::kBatch:
    case CommandLine::Mode::kInteractive:
      break;
  }
  return kExitUsage;
}
