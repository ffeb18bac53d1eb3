/*
 * Turns the program's arguments into one CommandLine value and carries out the commands that need
 * neither the dialogue nor a batch run. ParseCommandLine sends a leading import or export to its
 * own parser and treats other words as a run. Each parser hands its option table and two callbacks
 * to ScanOptions, which drives getopt_long; checks that depend on several options wait until the
 * scan is over, because options may come in any order. Refusals become a CommandLine of mode
 * kUsageError. RunSimpleCommand then prints it, or prints help or the version, or calls
 * ImportCommand or ExportCommand. The scan uses getopt's global state, so two scans must not run
 * at the same time.
 */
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
#include "run/thread_count.h"
#include "run/output_name.h"
#include "run/run_options.h"
#include "run/schemes.h"
#include "run/value_rules.h"

namespace {

// These ids are what ParseImport's callback tests. ScanOptions never looks at them: it finds a row
// by its position in the table or by its letter.
enum ImportOption { kImportOutput, kImportObject, kImportHelp };
constexpr OptionRow kImportOptions[] = {
    {kImportOutput, "output", 'o', OptionKind::kText, "FILE", ""},
    {kImportObject, "object", 0, OptionKind::kText, "NAME", ""},  // the object of a file of several
    {kImportHelp, "help", 'h', OptionKind::kFlag, nullptr, ""},
};

// getopt_long's code for the long form of the k-th option: above every letter, so
// that optopt tells a long option from a short one after an error.
constexpr int kLongCodeBase = 256;

// Ends a text written to `out` (help, version): a write that failed, such as into
// /dev/full, is a failure with its reason, as GNU tools have it.
int Finished(std::FILE* out, std::FILE* err) {
  // Output is buffered, so an error may show only at the flush, or may already have set the
  // stream's error flag during the write; both are tested.
  if (std::fflush(out) != 0 || std::ferror(out)) {
    // errno is saved before fprintf can change it. The callers set it to 0 before they write, so a
    // 0 here means that no reason was recorded, and EIO stands in for it.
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
  // The word must start with "--", or substr(2) would cut into the name or throw. ScanOptions
  // calls this only for long options. Anything from "=" on is dropped, and without a "=" the whole
  // rest is the name.
  std::string_view name = word.substr(2);
  name = name.substr(0, name.find('='));
  std::string possibilities;
  int matches = 0;
  for (const OptionRow& row : rows) {
    // A row matches when the typed name is a prefix of its name, the rule by which getopt_long
    // accepts shortened options. With the import table, "--o=x" gives the name "o", which fits
    // output and object, so the message is: option '--o=x' is ambiguous; possibilities: '--output'
    // '--object'.
    if (std::string_view(row.name).substr(0, name.size()) == name) {
      ++matches;
      possibilities += " '--" + std::string(row.name) + "'";
    }
  }
  if (matches >= 2) return "option '" + Printable(word) + "' is ambiguous; possibilities:" + possibilities;
  return "unrecognized option '" + Printable(word) + "'";
}

// Reads the options and operands of argv[1..argc-1] in their order, calling
// `option` with each option's row and value (nullptr when it takes none) and
// `operand` with each other word; the first error ends the scan.
Error ScanOptions(int argc, const char* const* argv, std::span<const OptionRow> rows,
                  const std::function<Error(const OptionRow& row, const char* value)>& option,
                  const std::function<Error(const char* operand)>& operand) {
  // "-": operands are returned in place (code 1), never moved behind the options;
  // ":": getopt_long prints nothing and reports a missing value as ':'.
  std::string letters = "-:";
  std::vector<struct option> longs;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    // For the import table the string becomes "-:o:h": output takes a value, object has no letter
    // and adds nothing, and help is a flag.
    if (rows[k].letter != 0) {  // 0: a long name alone
      letters += rows[k].letter;
      if (rows[k].kind != OptionKind::kFlag) letters += ':';
    }
    // The code is built from the row's position k, not from its id, so that row_of_code can index
    // the table directly: object, at position 1 of the import table, gets 257.
    longs.push_back({rows[k].name, rows[k].kind != OptionKind::kFlag ? required_argument : no_argument, nullptr,
                     kLongCodeBase + static_cast<int>(k)});
  }
  // getopt_long finds the end of the long options by an entry of zeros.
  longs.push_back({nullptr, 0, nullptr, 0});
  // getopt_long takes char* const* but changes only the order of the pointers,
  // and with "-" not even that: a copy keeps the caller's array untouched.
  std::vector<char*> words;
  for (int k = 0; k < argc; ++k) words.push_back(const_cast<char*>(argv[k]));
  words.push_back(nullptr);

  // Maps a code back to its row, as a pointer into the table itself and not to a copy; ParseExport
  // computes an index from the row's address and ParseCommandLine keeps the address. The result is
  // nullptr when no letter matches, so it may be dereferenced only for a code that getopt_long
  // took from this table.
  const auto row_of_code = [&](int code) -> const OptionRow* {
    if (code >= kLongCodeBase) return &rows[static_cast<std::size_t>(code - kLongCodeBase)];
    for (const OptionRow& row : rows) {
      if (row.letter != 0 && row.letter == code) return &row;
    }
    return nullptr;
  };
  // The reset must come before the first getopt_long call. Without it a second scan in the same
  // process would go on from where the last one stopped.
  optind = 0;  // GNU: a full reset, so that each call starts afresh
  opterr = 0;
  for (;;) {
    const int code = getopt_long(argc, words.data(), letters.c_str(), longs.data(), nullptr);
    if (code == -1) break;
    // Code 1 is an operand, with its text in optarg. Operands and options therefore reach the
    // callbacks in the order typed, and the first error reported is the leftmost one.
    if (code == 1) {
      if (Error error = operand(optarg)) return error;
      continue;
    }
    // A value is missing. optopt holds the option's code, and its size tells whether the long or
    // the short form was typed, so that the message quotes the same form.
    if (code == ':') {
      const OptionRow* row = row_of_code(optopt);
      if (optopt >= kLongCodeBase) return "option '--" + std::string(row->name) + "' requires an argument";
      return "option requires an argument -- '" + Printable(std::string(1, static_cast<char>(optopt))) + "'";
    }
    // '?' covers three cases, told apart by optopt: a long option's code when a flag was given a
    // value ("--help=x"), the letter of an unknown short option, and 0 for an unknown or ambiguous
    // long option.
    if (code == '?') {
      if (optopt >= kLongCodeBase) {
        return "option '--" + std::string(row_of_code(optopt)->name) + "' doesn't allow an argument";
      }
      if (optopt != 0) return "invalid option -- '" + Printable(std::string(1, static_cast<char>(optopt))) + "'";
      return UnknownLongOption(words[optind - 1], rows);  // getopt_long has stepped past it
    }
    if (Error error = option(*row_of_code(code), optarg)) return error;
  }
  // After "--" getopt_long stops with optind at the next word, so words that start with a dash are
  // passed on as operands too. Without a "--" every word has been consumed and the loop does
  // nothing.
  for (int k = optind; k < argc; ++k) {  // the words after "--"
    if (Error error = operand(words[k])) return error;
  }
  return std::nullopt;
}

// A value a command takes once and never empty (a file's, a folder's or an
// object's name), into `slot`: "COMMAND takes one --NAME", "option '--NAME'
// needs WHAT".
Error TakeOnce(std::optional<std::string>& slot, const char* value, const char* command, const OptionRow& row,
               const char* what) {
  // A second value is refused instead of replacing the first, and this is tested before emptiness.
  // The slot changes only on success, and it keeps a copy of the text, not the pointer into argv.
  if (slot) return std::string(command) + " takes one --" + row.name;
  if (*value == '\0') return "option '--" + std::string(row.name) + "' needs " + what;
  slot = value;
  return std::nullopt;
}

// Starts from a fresh CommandLine, so nothing parsed before the error reaches the caller.
// help_command is the command that RunSimpleCommand names in its "Try '... --help'" line.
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
      [&](const OptionRow& row, const char* value) -> Error {
        // Help is only noted here and the scan goes on, so a wrong option after --help is still an
        // error. A flag comes with a null value, so this branch must not read it.
        if (row.id == kImportHelp) {
          help = true;
          return std::nullopt;
        }
        if (row.id == kImportObject) return TakeOnce(cl.import.object, value, "import", row, "an object's name");
        return TakeOnce(cl.import.output_path, value, "import", row, "a file name");
      },
      [&](const char* word) -> Error {
        if (answer) return "import takes one answer file, not '" + Printable(word) + "' as well";
        answer = word;
        return std::nullopt;
      });
  if (error) return UsageError(*error, "orbclone import");
  // Tested before the answer file is required, so that "import --help" works alone.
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
  // One mark per row of kExportOptions, by position. The marks let the check after the scan tell
  // an option that was typed from one that merely has its default value.
  std::vector<bool> given(kExportOptions.size(), false);
  std::optional<std::string> clone_file;
  const Error error = ScanOptions(
      argc, argv, kExportOptions,
      [&](const OptionRow& row, const char* value) -> Error {
        // The row is an element of kExportOptions itself, so the difference of the addresses is
        // its position. This would break if ScanOptions passed a copy of the row.
        given[static_cast<std::size_t>(&row - kExportOptions.data())] = true;
        switch (static_cast<ExportOption>(row.id)) {
          case kExportFormat:
            if (Refusal refusal = ParseExportFormat(value, "--format", QuotedWord(value), options.format)) {
              return refusal;
            }
            has_format = true;
            break;
          case kExportOutput:
            return TakeOnce(options.output_path, value, "export", row, "a file name");
          case kExportOutputDir:
            return TakeOnce(options.output_dir, value, "export", row, "a folder name");
          case kExportFrame:
            if (Refusal refusal = ParseFrame(value, "--frame", QuotedWord(value), options.frame)) return refusal;
            break;
          case kExportGm:
            if (!ParseGm(value, options.gm)) {
              return "invalid GM '" + Printable(value) + "': a number above 0 in au^3/d^2, e.g. 2.9591220828411951e-4";
            }
            break;
          case kExportSunState: {
            // Parsed into a local first, so that options.sun_state is set only by a value that was
            // read in full.
            CartesianState sun;
            if (!ParseSunState(value, sun)) {
              return "invalid --sun-state '" + Printable(value) +
                     "': six numbers x,y,z,vx,vy,vz (au, au/d, in the frame of the states)";
            }
            options.sun_state = sun;
            break;
          }
          case kExportUnits:
            if (Refusal refusal = ParseStateUnits(value, "--units", QuotedWord(value), options.units)) return refusal;
            break;
          case kExportTime:
            if (Refusal refusal = ParseTimeColumn(value, "--time", QuotedWord(value), options.time)) return refusal;
            break;
          case kExportMercuryStyle:
            if (Refusal refusal = ParseMercuryStyle(value, "--mercury-style", QuotedWord(value), options.mercury_style)) {
              return refusal;
            }
            break;
          case kExportInput:
            return TakeOnce(options.input_path, value, "export", row, "a file name");
          case kExportThreads:
            if (Refusal refusal = ParseThreadCountText(value, "--threads", options.threads)) return refusal;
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
  // Help comes before the checks for the clone file and the format, so "export --help" needs
  // neither.
  if (help) {
    cl.mode = CommandLine::Mode::kExportHelp;
    return cl;
  }
  if (!clone_file) {
    return UsageError("export needs the clone file (orbclone export FILE.KRT --format FORMAT)", "orbclone export");
  }
  // This must stay ahead of the code below, which reads through options.format.
  if (!has_format) return UsageError("export needs --format " + ExportFormatWords(false), "orbclone export");
  // An option of other formats would change nothing in this one: refused, not ignored.
  for (std::size_t k = 0; k < kExportOptions.size(); ++k) {
    // Option ids serve as bit numbers here. An option is refused when its bit is in
    // kFormatOptions, the options tied to particular formats, but not in the chosen format's own
    // set. Options outside kFormatOptions pass with any format. With several misplaced options,
    // the first in table order is named, not the first typed.
    const unsigned bit = 1u << kExportOptions[k].id;
    if (given[k] && (kFormatOptions & bit) != 0 && (options.format->options & bit) == 0) {
      return UsageError("--" + std::string(kExportOptions[k].name) + " applies to --format " +
                            ExportFormatWords(false, kExportOptions[k].id),
                        "orbclone export");
    }
  }
  if (options.output_dir) {
    // The test for both must come before the next line, which fills output_path itself. After
    // that, output_path holds the file's path whichever of the two options was given.
    if (options.output_path) return UsageError("export takes --output or --output-dir, not both", "orbclone export");
    options.output_path = *options.output_dir + "/" + options.format->file_in_folder;
  }
  if (options.format->needs_solution && !options.input_path) {
    return UsageError("--format " + std::string(options.format->word) +
                          " needs --input FILE, the solution's input file: a clone file holds no covariance",
                      "orbclone export");
  }
  // Done only now because --mercury-style may stand before or after --format. The checks above
  // have used the format as it was named.
  options.format = MercuryFormatInStyle(options.format, options.mercury_style);
  options.clone_file = *clone_file;
  cl.mode = CommandLine::Mode::kExport;
  return cl;
}

// The texts of every scheme, in the order of their words.
std::string SchemeTexts(const char* (*text)(SamplingMethod)) {
  // Each scheme supplies its own text through the function passed in, so the usage lines and the
  // help paragraphs come out in the same order.
  std::string all;
  for (const SamplingMethod method : kSamplingMethods) all += text(method);
  return all;
}

}  // namespace

const char* UsageText() {
  // Built once, at the first call, and kept until the program ends, so the returned pointer stays
  // valid and the caller must not free it. The format words, the option block and the scheme texts
  // come from the functions and tables that parsing uses as well.
  static const std::string text =
      "Usage: orbclone\n" +
      SchemeTexts(SchemeUsage) +
      "       orbclone [--clock HH:MM:SS.mmm] [--threads N]\n"
      "       orbclone import ANSWER [--output FILE] [--object NAME]\n"
      "       orbclone export FILE.KRT --format " + ExportFormatWords(true) + "\n"
      "                [--output FILE | --output-dir DIR] [--frame ecliptic|equatorial]\n"
      "                [--gm GM] [--sun-state X,Y,Z,VX,VY,VZ] [--units au|km]\n"
      "                [--time jd|mjd] [--mercury-style cartesian|cometary]\n"
      "                [--input FILE] [--threads N]\n"
      "\n"
      "Draws clones of an orbit from the normal distribution of its covariance and\n"
      "writes them to a .KRT clone file.\n"
      "\n"
      "With no arguments, asks in the terminal for the input file, the output name\n"
      "and the number of clones, echoes every value it reads, writes the clone file\n"
      "and waits for a key.\n"
      "\n" +
      OptionHelpBlock(kRunOptions) +
      "\n"
      "A batch run writes JPLDAT.TMP in the working directory and NAME.KRT, echoes the\n"
      "input on stdout and reports the clock reading it used on stderr.\n"
      "Exit status: 0 written, 1 failed run (no clone file), 2 usage error.\n"
      "\n"
      "Sampling schemes (n = the varied parameters, x0 the nominal values, C = L L'\n"
      "the covariance and its Cholesky factor; record 0 is always x0):\n" +
      SchemeTexts(SchemeHelp) +
      "  sigma and lov read no clock (--clock is refused) and give the same files\n"
      "  every time, for every --threads. More in doc/sampling.md.\n"
      "\n"
      "  orbclone import ANSWER --output obj.txt   makes an input file from a saved answer\n"
      "  of the small-body database, an OrbFit element file (ESA NEOCC, NEODyS) or an\n"
      "  mpc_orb.json (see orbclone import --help); then\n"
      "  orbclone --input obj.txt --output obj --count 1000   writes obj.KRT.\n"
      "  orbclone export obj.KRT --format states --output obj.csv   writes the clones'\n"
      "  heliocentric states at the epoch for an integrator (see orbclone export --help).\n";
  return text.c_str();
}

// import and export count only as the first argument; after an option such as --quiet they are
// unexpected arguments. The count of words and the pointer move on by one together, so the
// command's name takes the place of argv[0], which getopt_long skips.
CommandLine ParseCommandLine(int argc, const char* const* argv) {
  if (argc >= 2 && std::strcmp(argv[1], "import") == 0) return ParseImport(argc - 1, argv + 1);
  if (argc >= 2 && std::strcmp(argv[1], "export") == 0) return ParseExport(argc - 1, argv + 1);
  CommandLine cl;
  bool has_input = false, has_output = false, quiet = false;
  bool help = false, version = false;
  std::optional<std::string> count_text;  // checked once the scheme is known
  std::vector<std::pair<const OptionRow*, std::string>> scheme_options;  // in their order, checked the same way
  const Error error = ScanOptions(
      argc, argv, kRunOptions,
      [&](const OptionRow& row, const char* value) -> Error {
        // Messages name the long form even when the short letter was typed.
        const std::string name = std::string("--") + row.name;
        switch (static_cast<RunOption>(row.id)) {
          // Unlike the values that go through TakeOnce, a repeated --input replaces the earlier
          // one; --output and --count behave the same way.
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
            count_text = value;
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
            if (Refusal refusal = ParseThreadCountText(value, name, cl.threads)) return refusal;
            break;
          case kHelp:
            help = true;
            break;
          case kVersion:
            version = true;
            break;
          case kMethod:
            if (Refusal refusal = ParseMethod(value, name, QuotedWord(value), cl.batch.scheme.method)) return refusal;
            break;
          case kSchemeOption:
            if (Refusal refusal = SetSchemeOption(row, value, name, QuotedWord(value), cl.batch.scheme)) {
              return refusal;
            }
            // The option is stored in the scheme settings at once, but whether it fits the method
            // is tested after the scan, since --method may follow it. The row's address stays
            // usable because it points into kRunOptions.
            scheme_options.emplace_back(&row, name);
            break;
        }
        return std::nullopt;
      },
      [](const char* word) -> Error { return "unexpected argument '" + Printable(word) + "'"; });
  if (error) return UsageError(*error, "orbclone");
  // Help goes before version, and both go before the rules below. "--help --count x" shows the
  // help because the count is still unread text, while a bad --clock has already ended the scan
  // with an error.
  if (help) {
    cl.mode = CommandLine::Mode::kHelp;
    return cl;
  }
  if (version) {
    cl.mode = CommandLine::Mode::kVersion;
    return cl;
  }
  // The schemes' rules: an option of one scheme with another, the clock with a
  // scheme that reads none, a scheme's run in the dialogue, the scheme's count.
  const SamplingMethod method = cl.batch.scheme.method;
  const std::string method_word = std::string("--method ") + MethodName(method);
  // The options are visited in the order typed, so the first one that belongs to another method is
  // the one named.
  for (const auto& [row, name] : scheme_options) {
    if (*row->scheme != method) {
      return UsageError(name + " belongs to --method " + MethodName(*row->scheme) + ", not " + method_word,
                        "orbclone");
    }
  }
  const bool has_count = count_text.has_value();
  if (method != SamplingMethod::kRandom) {
    if (cl.has_clock && !ReadsClock(method)) return UsageError("--clock has no effect with " + method_word, "orbclone");
    // None of the three batch options means the dialogue, and CloneRun passes default scheme
    // options to RunStages. A method chosen here would be lost without a word, so it is refused.
    if (!has_input && !has_output && !has_count) {
      return UsageError(method_word + " applies to a batch run (--input, --output); the dialogue draws random clones",
                        "orbclone");
    }
  }
  if (has_count) {
    // The limits of a count depend on the method, which is final only now. A bad count is reported
    // before a missing --input or --output.
    if (Refusal refusal = ParseCount(*count_text, method, "--count", cl.batch.clone_count)) {
      return UsageError(*refusal, "orbclone");
    }
  }
  // Any one of the three makes this a batch run, and the others are then required: "--count 10"
  // alone ends with "missing --input FILE".
  if (has_input || has_output || has_count) {
    if (!has_input) return UsageError("missing --input FILE", "orbclone");
    if (!has_output) return UsageError("missing --output NAME", "orbclone");
    // The sigma points' count is 2n, known once the input is read.
    if (!has_count && NeedsCount(method)) return UsageError("missing --count N", "orbclone");
    // Lets the batch run tell an omitted count, which is allowed when NeedsCount is false, from
    // one that was typed.
    cl.batch.count_given = has_count;
    cl.mode = CommandLine::Mode::kBatch;
    cl.batch.quiet = quiet;
    // The clock and the threads are also valid for the dialogue, so they are read into the
    // CommandLine itself and copied here for the batch run.
    cl.batch.has_clock = cl.has_clock;
    cl.batch.clock = cl.clock;
    cl.batch.threads = cl.threads;
    return cl;
  }
  // Only runs without a batch option get this far. --clock and --threads are accepted for the
  // dialogue, but --quiet is refused instead of being ignored.
  if (quiet) return UsageError("--quiet applies to a batch run (--input, --output, --count)", "orbclone");
  cl.mode = CommandLine::Mode::kInteractive;
  return cl;
}

int RunSimpleCommand(const CommandLine& cl, std::FILE* out, std::FILE* err) {
  switch (cl.mode) {
    case CommandLine::Mode::kHelp:
      // Cleared before the write so that Finished does not report an error left over from an
      // earlier call; the other texts written to `out` here do the same.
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
      // The message goes to `err`, so that `out` stays empty when a script reads it.
      std::fprintf(err, "orbclone: %s\nTry '%s --help' for more information.\n", cl.error.c_str(),
                   cl.help_command.c_str());
      return kExitUsage;
    case CommandLine::Mode::kImport:
      return ImportCommand(cl.import, out, err);
    case CommandLine::Mode::kExportHelp:
      errno = 0;
      // The string that ExportHelpText returns lives until the end of this statement, long enough
      // for fputs to read it.
      std::fputs(ExportHelpText().c_str(), out);
      return Finished(out, err);
    case CommandLine::Mode::kExport:
      return ExportCommand(cl.export_options, out, err);
    // These two modes are not carried out here. They print nothing and end in the kExitUsage
    // below, so a caller has to handle them itself.
    case CommandLine::Mode::kBatch:
    case CommandLine::Mode::kInteractive:
      break;
  }
  return kExitUsage;
}
