#include "run/command_line.h"

#include <cstring>
#include <string_view>

#include "platform/system_clock.h"

namespace {

// --count: decimal digits only, 0 to 2147483646 (the last record index must stay
// a signed 32-bit value).
bool ParseCount(std::string_view text, std::int32_t& count) {
  if (text.empty() || text.size() > 10) return false;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > 2147483646LL) return false;
  count = static_cast<std::int32_t>(value);
  return true;
}

}  // namespace

const char* UsageText() {
  return "Usage: orbclone\n"
         "       orbclone --input FILE --output NAME --count N [--clock HH:MM:SS.mmm] [--quiet]\n"
         "       orbclone --clock HH:MM:SS.mmm\n"
         "       orbclone import ANSWER.json [--output FILE]\n"
         "\n"
         "Draws clones of an orbit from the normal distribution of its covariance and\n"
         "writes them to a .KRT clone file.\n"
         "\n"
         "With no arguments, asks for the input file, the output name and the number of\n"
         "clones in the terminal, as the interactive program always has.\n"
         "\n"
         "  -i, --input FILE     the elements-and-covariance input file\n"
         "  -o, --output NAME    the clone file's name without extension; \".KRT\" is appended\n"
         "  -n, --count N        the number of clones, 0 to 2147483646\n"
         "  -c, --clock T        the clock reading HH:MM:SS.mmm that seeds the generator, so\n"
         "                       a run can be repeated exactly (also for the dialogue)\n"
         "  -q, --quiet          do not echo the input on stdout\n"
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
  CommandLine cl;
  if (argc >= 2 && std::strcmp(argv[1], "import") == 0) {
    cl.mode = CommandLine::Mode::kImport;
    for (int k = 2; k < argc; ++k) cl.import_args.emplace_back(argv[k]);
    return cl;
  }
  auto fail = [&](std::string message) {
    cl.mode = CommandLine::Mode::kUsageError;
    cl.error = std::move(message);
    return cl;
  };
  bool has_input = false, has_output = false, has_count = false, quiet = false;
  bool help = false, version = false;
  bool options_done = false;
  for (int k = 1; k < argc; ++k) {
    std::string_view arg = argv[k];
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      return fail("unexpected argument '" + std::string(arg) + "'");
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    // The option's name and, for --name=value, its value.
    std::string_view name = arg;
    std::string_view value;
    bool inline_value = false;
    if (arg.substr(0, 2) == "--") {
      std::size_t eq = arg.find('=');
      if (eq != std::string_view::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
        inline_value = true;
      }
    } else if (arg.size() > 2) {
      name = arg.substr(0, 2);  // -n5
      value = arg.substr(2);
      inline_value = true;
    }
    auto is = [&](const char* long_name, const char* short_name) {
      return name == long_name || (short_name != nullptr && name == short_name);
    };
    const bool takes_value = is("--input", "-i") || is("--output", "-o") || is("--count", "-n") ||
                             is("--clock", "-c");
    if (takes_value && !inline_value) {
      if (k + 1 >= argc) return fail("option '" + std::string(name) + "' requires an argument");
      value = argv[++k];
    } else if (!takes_value && inline_value) {
      if (name.substr(0, 2) == "--") return fail("option '" + std::string(name) + "' doesn't allow an argument");
      return fail("unrecognized option '" + std::string(arg) + "'");
    }
    if (is("--input", "-i")) {
      cl.batch.input_name = std::string(value);
      has_input = true;
    } else if (is("--output", "-o")) {
      cl.batch.output_name = std::string(value);
      has_output = true;
    } else if (is("--count", "-n")) {
      if (!ParseCount(value, cl.batch.clone_count)) {
        return fail("invalid count '" + std::string(value) + "': a whole number from 0 to 2147483646");
      }
      has_count = true;
    } else if (is("--clock", "-c")) {
      std::string text(value);
      if (!ParseClockReading(text.c_str(), cl.clock)) {
        return fail("invalid clock reading '" + text + "': HH:MM:SS.mmm, e.g. 12:00:00.000");
      }
      cl.has_clock = true;
    } else if (is("--quiet", "-q")) {
      quiet = true;
    } else if (is("--help", "-h")) {
      help = true;
    } else if (is("--version", "-V")) {
      version = true;
    } else {
      return fail("unrecognized option '" + std::string(arg) + "'");
    }
  }
  if (help) {
    cl.mode = CommandLine::Mode::kHelp;
    return cl;
  }
  if (version) {
    cl.mode = CommandLine::Mode::kVersion;
    return cl;
  }
  if (has_input || has_output || has_count) {
    if (!has_input) return fail("missing --input FILE");
    if (!has_output) return fail("missing --output NAME");
    if (!has_count) return fail("missing --count N");
    cl.mode = CommandLine::Mode::kBatch;
    cl.batch.quiet = quiet;
    cl.batch.has_clock = cl.has_clock;
    cl.batch.clock = cl.clock;
    return cl;
  }
  if (quiet) return fail("--quiet applies to a batch run (--input, --output, --count)");
  cl.mode = CommandLine::Mode::kInteractive;
  return cl;
}
