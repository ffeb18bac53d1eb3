#include "run/command_line.h"

#include <getopt.h>

#include <cerrno>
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
enum MainOption { kInput, kOutput, kCount, kClock, kQuiet, kThreads, kHelp, kVersion };
constexpr OptionRow kMainOptions[] = {
    {kInput, "input", 'i', true},  {kOutput, "output", 'o', true}, {kCount, "count", 'n', true},
    {kClock, "clock", 'c', true},  {kQuiet, "quiet", 'q', false},  {kThreads, "threads", 't', true},
    {kHelp, "help", 'h', false},   {kVersion, "version", 'V', false},
};

enum ImportOption { kImportOutput, kImportHelp };
constexpr OptionRow kImportOptions[] = {
    {kImportOutput, "output", 'o', true},
    {kImportHelp, "help", 'h', false},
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
    letters += rows[k].letter;
    if (rows[k].takes_value) letters += ':';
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
      if (row.letter == code) return &row;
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
  if (!answer) return UsageError("import needs the answer file (orbclone import ANSWER.json)", "orbclone import");
  cl.import.answer_path = *answer;
  cl.mode = CommandLine::Mode::kImport;
  return cl;
}

}  // namespace

const char* UsageText() {
  return "Usage: orbclone\n"
         "       orbclone --input FILE --output NAME --count N [--clock HH:MM:SS.mmm] [--quiet]\n"
         "                [--threads N]\n"
         "       orbclone [--clock HH:MM:SS.mmm] [--threads N]\n"
         "       orbclone import ANSWER.json [--output FILE]\n"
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
         "  -h, --help           show this help and exit\n"
         "  -V, --version        show the version and exit\n"
         "\n"
         "A batch run writes JPLDAT.TMP in the working directory and NAME.KRT, echoes the\n"
         "input on stdout and reports the clock reading it used on stderr.\n"
         "Exit status: 0 written, 1 failed run (no clone file), 2 usage error.\n"
         "\n"
         "  orbclone import ANSWER.json --output obj.txt   makes an input file from a saved\n"
         "  answer of the small-body database (see orbclone import --help); then\n"
         "  orbclone --input obj.txt --output obj --count 1000   writes obj.KRT.\n";
}

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  if (argc >= 2 && std::strcmp(argv[1], "import") == 0) return ParseImport(argc - 1, argv + 1);
  CommandLine cl;
  bool has_input = false, has_output = false, has_count = false, quiet = false;
  bool help = false, version = false;
  const Error error = ScanOptions(
      argc, argv, kMainOptions,
      [&](int id, const char* value) -> Error {
        switch (static_cast<MainOption>(id)) {
          case kInput:
            cl.batch.input_name = value;
            has_input = true;
            break;
          case kOutput:
            // The record names begin with the name's first characters, and every
            // message shows it: a control byte (a newline) would break the lines.
            if (HoldsControlByte(value)) {
              return "invalid output name '" + Printable(value) + "': it holds a control character";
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
              return "invalid thread count '" + Printable(value) + "': a whole number from 1 to 9999";
            }
            break;
          case kHelp:
            help = true;
            break;
          case kVersion:
            version = true;
            break;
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
  if (has_input || has_output || has_count) {
    if (!has_input) return UsageError("missing --input FILE", "orbclone");
    if (!has_output) return UsageError("missing --output NAME", "orbclone");
    if (!has_count) return UsageError("missing --count N", "orbclone");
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
    case CommandLine::Mode::kBatch:
    case CommandLine::Mode::kInteractive:
      break;
  }
  return kExitUsage;
}
