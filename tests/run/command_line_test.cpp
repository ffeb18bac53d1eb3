// The command line: the main options and the import's, read by one getopt_long
// parser, with getopt's wording for what is wrong.
#include "run/command_line.h"
#include "run/output_name.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/printable.h"
#include "run/batch_run.h"
#include "orbit/orbit_constants.h"
#include "support/file_text.h"

namespace {

using Mode = CommandLine::Mode;

CommandLine Parse(const std::vector<const char*>& args) {
  std::vector<const char*> argv = {"orbclone"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(nullptr);
  return ParseCommandLine(static_cast<int>(argv.size()) - 1, argv.data());
}

struct Case {
  std::vector<const char*> args;
  Mode mode;
  const char* error;  // the whole message for kUsageError, else ""
  const char* input;  // the batch's input name (or the import's answer path)
  const char* output;
  int count;
};

// Each row guards one rule of the GNU conventions or one of the program's own
// checks; the rows run in this order in one process, so a parser that kept
// getopt_long's position from one call to the next fails the rows after a long one.
const Case kCases[] = {
    {{}, Mode::kInteractive, "", "", "", 0},
    {{"--input", "a.txt", "--output", "o", "--count", "5"}, Mode::kBatch, "", "a.txt", "o", 5},
    // -iFILE and --name=value hold the value in the same word.
    {{"-ia.txt", "-oo", "-n5"}, Mode::kBatch, "", "a.txt", "o", 5},
    {{"--input=a.txt", "--output=o", "--count=5"}, Mode::kBatch, "", "a.txt", "o", 5},
    // An unambiguous start of a long name is that option.
    {{"--inp", "a.txt", "--out", "o", "--cou", "7", "--q"}, Mode::kBatch, "", "a.txt", "o", 7},
    // A value may start with '-'; the last of a repeated option counts.
    {{"-i", "-a.txt", "-o", "x", "-o", "o", "-n", "3"}, Mode::kBatch, "", "-a.txt", "o", 3},
    {{"--c", "5"}, Mode::kUsageError, "option '--c' is ambiguous; possibilities: '--count' '--clock'", "", "", 0},
    {{"--bogus=1"}, Mode::kUsageError, "unrecognized option '--bogus=1'", "", "", 0},
    {{"-x"}, Mode::kUsageError, "invalid option -- 'x'", "", "", 0},
    {{"-qx"}, Mode::kUsageError, "invalid option -- 'x'", "", "", 0},
    {{"--input"}, Mode::kUsageError, "option '--input' requires an argument", "", "", 0},
    {{"--inp"}, Mode::kUsageError, "option '--input' requires an argument", "", "", 0},
    {{"-n"}, Mode::kUsageError, "option requires an argument -- 'n'", "", "", 0},
    {{"--quiet=yes"}, Mode::kUsageError, "option '--quiet' doesn't allow an argument", "", "", 0},
    // Words that are no options, also after "--", and in their place among the options.
    {{"stray", "--bogus"}, Mode::kUsageError, "unexpected argument 'stray'", "", "", 0},
    {{"--", "--help"}, Mode::kUsageError, "unexpected argument '--help'", "", "", 0},
    {{"-"}, Mode::kUsageError, "unexpected argument '-'", "", "", 0},
    {{"--count", "1e3", "--input", "a", "--output", "o"}, Mode::kUsageError,
     "--count must be a whole number from 0 to 2147483646, not '1e3'", "", "", 0},
    // The largest count is taken (records 0 to it keep a signed 32-bit index), one more is not.
    {{"-ia", "-oo", "--count", "2147483646"}, Mode::kBatch, "", "a", "o", 2147483646},
    {{"-ia", "-oo", "--count", "2147483647"}, Mode::kUsageError,
     "--count must be a whole number from 0 to 2147483646, not '2147483647'", "", "", 0},
    // The largest thread count a user may ask for, and one more (the same rule as
    // ORBCLONE_THREADS and Python's threads=).
    {{"-ia", "-oo", "-n1", "--threads", "9999"}, Mode::kBatch, "", "a", "o", 1},
    {{"-ia", "-oo", "-n1", "--threads", "10000"}, Mode::kUsageError,
     "--threads must be a whole number from 1 to 9999, not '10000'", "", "", 0},
    {{"--input", "a", "--output", "o"}, Mode::kUsageError, "missing --count N", "", "", 0},
    {{"-q"}, Mode::kUsageError, "--quiet applies to a batch run (--input, --output, --count)", "", "", 0},
    // An output name that names no file (it would write the hidden NAME.KRT).
    {{"-ia", "-o", "", "-n3"}, Mode::kUsageError,
     "invalid output name '': no name before .KRT (the clone file would be the hidden .KRT)", "", "", 0},
    {{"-ia", "--output=sub/", "-n3"}, Mode::kUsageError,
     "invalid output name 'sub/': no name before .KRT (the clone file would be the hidden sub/.KRT)", "", "", 0},
    {{"-ia", "-o/", "-n3"}, Mode::kUsageError,
     "invalid output name '/': no name before .KRT (the clone file would be the hidden /.KRT)", "", "", 0},
    {{"-ia", "-osub/.", "-n3"}, Mode::kBatch, "", "a", "sub/.", 3},
    {{"--clock", "24:00:00.000"}, Mode::kUsageError,
     "invalid clock reading '24:00:00.000': HH:MM:SS.mmm, e.g. 12:00:00.000", "", "", 0},
    {{"--ver"}, Mode::kVersion, "", "", "", 0},
    {{"-n", "3", "--he"}, Mode::kHelp, "", "", "", 0},
    // The import's words.
    {{"import", "a.json", "-ob.txt"}, Mode::kImport, "", "a.json", "b.txt", 0},
    {{"import", "--out=b.txt", "--", "-"}, Mode::kImport, "", "-", "b.txt", 0},
    {{"import", "--h"}, Mode::kImportHelp, "", "", "", 0},
    {{"import", "--input", "a.json"}, Mode::kUsageError, "unrecognized option '--input'", "", "", 0},
    // "import" is a command only as the first word.
    {{"--quiet", "import"}, Mode::kUsageError, "unexpected argument 'import'", "", "", 0},
    // The sampling schemes: each row names its fault. The sigma points need no
    // count (2n, checked once the input is read); the line of variations does.
    {{"-ia", "-oo", "--method", "sigma"}, Mode::kBatch, "", "a", "o", 0},
    {{"-ia", "-oo", "-n12", "-msigma"}, Mode::kBatch, "", "a", "o", 12},
    {{"--method", "random"}, Mode::kInteractive, "", "", "", 0},
    {{"--method", "bogus"}, Mode::kUsageError, "--method must be 'random', 'sigma' or 'lov', not 'bogus'", "", "", 0},
    {{"--method", "sigma"}, Mode::kUsageError,
     "--method sigma applies to a batch run (--input, --output); the dialogue draws random clones", "", "", 0},
    {{"-ia", "-oo", "--method", "lov"}, Mode::kUsageError, "missing --count N", "", "", 0},
    {{"-ia", "-oo", "-n", "0", "--method", "lov"}, Mode::kUsageError,
     "--count must be a whole number from 1 to 2147483646, not '0'", "", "", 0},
    // No clock is read by a deterministic scheme; --threads changes nothing (below).
    {{"-ia", "-oo", "--method", "sigma", "--clock", "12:00:00.000"}, Mode::kUsageError,
     "--clock has no effect with --method sigma", "", "", 0},
    {{"-ia", "-oo", "-n5", "-c", "12:00:00.000", "--method=lov"}, Mode::kUsageError,
     "--clock has no effect with --method lov", "", "", 0},
    {{"-ia", "-oo", "-n5", "--method", "lov", "--threads", "3"}, Mode::kBatch, "", "a", "o", 5},
    // An option of another scheme (the last --method counts).
    {{"-ia", "-oo", "-n5", "--alpha", "0.5"}, Mode::kUsageError,
     "--alpha belongs to --method sigma, not --method random", "", "", 0},
    {{"-ia", "-oo", "--method", "sigma", "--lov-sigma", "2"}, Mode::kUsageError,
     "--lov-sigma belongs to --method lov, not --method sigma", "", "", 0},
    {{"-ia", "-oo", "-n5", "--method", "sigma", "--method", "lov", "--kappa", "1"}, Mode::kUsageError,
     "--kappa belongs to --method sigma, not --method lov", "", "", 0},
    {{"-ia", "-oo", "-n5", "--lov-scaling", "none"}, Mode::kUsageError,
     "--lov-scaling belongs to --method lov, not --method random", "", "", 0},
    // Numbers: finite, the whole word, a point (never a locale's comma).
    {{"-ia", "-oo", "-msigma", "--alpha", "1e5000"}, Mode::kUsageError, "--alpha must be a finite number, not '1e5000'", "",
     "", 0},
    {{"-ia", "-oo", "-msigma", "--beta", "nan"}, Mode::kUsageError, "--beta must be a finite number, not 'nan'", "", "", 0},
    {{"-ia", "-oo", "-msigma", "--kappa", "1,5"}, Mode::kUsageError, "--kappa must be a finite number, not '1,5'", "", "",
     0},
    {{"-ia", "-oo", "-msigma", "--kappa", "+-1"}, Mode::kUsageError, "--kappa must be a finite number, not '+-1'", "", "",
     0},
    {{"-ia", "-oo", "-n5", "-mlov", "--lov-sigma", "0"}, Mode::kUsageError,
     "--lov-sigma must be a finite number greater than 0, not '0'", "", "", 0},
    {{"-ia", "-oo", "-n5", "-mlov", "--lov-sigma", "-3"}, Mode::kUsageError,
     "--lov-sigma must be a finite number greater than 0, not '-3'", "", "", 0},
    {{"-ia", "-oo", "-n5", "-mlov", "--lov-spacing", "even"}, Mode::kUsageError,
     "--lov-spacing must be 'uniform' or 'probability', not 'even'", "", "", 0},
    {{"-ia", "-oo", "-n5", "-mlov", "--lov-scaling", "unit"}, Mode::kUsageError,
     "--lov-scaling must be 'sigma' or 'none', not 'unit'", "", "", 0},
    {{"--lov-s", "x"}, Mode::kUsageError,
     "option '--lov-s' is ambiguous; possibilities: '--lov-sigma' '--lov-spacing' '--lov-scaling'", "", "", 0},
    // The export's words: the clone file anywhere among them; --output as the import's.
    {{"export", "a.KRT", "--format", "states", "-oa.csv"}, Mode::kExport, "", "a.KRT", "a.csv", 0},
    {{"export", "--form=mercury", "--", "-a.KRT"}, Mode::kExport, "", "-a.KRT", "", 0},
    {{"export", "--h"}, Mode::kExportHelp, "", "", "", 0},
    {{"export", "--format", "states"}, Mode::kUsageError,
     "export needs the clone file (orbclone export FILE.KRT --format FORMAT)", "", "", 0},
    {{"export", "a.KRT"}, Mode::kUsageError, "export needs --format states, elements, mercury or state-covariance", "",
     "", 0},
    {{"export", "a.KRT", "b.KRT", "-f", "states"}, Mode::kUsageError,
     "export takes one clone file, not 'b.KRT' as well", "", "", 0},
    {{"export", "a.KRT", "-f", "states", "-o", "x", "-o", "y"}, Mode::kUsageError, "export takes one --output", "",
     "", 0},
    {{"export", "a.KRT", "-f", "states", "--output="}, Mode::kUsageError, "option '--output' needs a file name", "",
     "", 0},
    {{"export", "a.KRT", "-f", "csv"}, Mode::kUsageError,
     "--format must be 'states', 'elements', 'mercury' or 'state-covariance', not 'csv'", "", "", 0},
    {{"export", "a.KRT", "-f", "states", "--frame", "icrf"}, Mode::kUsageError,
     "--frame must be 'ecliptic' or 'equatorial', not 'icrf'", "", "", 0},
    {{"export", "a.KRT", "-f", "states", "--gm", "0"}, Mode::kUsageError,
     "invalid GM '0': a number above 0 in au^3/d^2, e.g. 2.9591220828411951e-4", "", "", 0},
    {{"export", "a.KRT", "-f", "states", "--gm", "2,9e-4"}, Mode::kUsageError,
     "invalid GM '2,9e-4': a number above 0 in au^3/d^2, e.g. 2.9591220828411951e-4", "", "", 0},
    {{"export", "a.KRT", "-f", "states", "-t", "0"}, Mode::kUsageError,
     "--threads must be a whole number from 1 to 9999, not '0'", "", "", 0},
    // An option of other formats would change nothing in this one: refused, not ignored.
    {{"export", "a.KRT", "-f", "elements", "--frame", "ecliptic"}, Mode::kUsageError,
     "--frame applies to --format states or state-covariance", "", "", 0},
    {{"export", "a.KRT", "-f", "elements", "--gm", "3e-4"}, Mode::kUsageError,
     "--gm applies to --format states, mercury or state-covariance", "", "", 0},
    {{"export", "a.KRT", "-f", "mercury", "--frame", "equatorial"}, Mode::kUsageError,
     "--frame applies to --format states or state-covariance", "", "", 0},
    {{"export", "a.KRT", "-f", "mercury", "--units", "km"}, Mode::kUsageError,
     "--units applies to --format states or state-covariance", "", "", 0},
    {{"export", "a.KRT", "-f", "mercury", "--sun-state", "0,0,0,0,0,0"}, Mode::kUsageError,
     "--sun-state applies to --format states or state-covariance", "", "", 0},
    {{"export", "a.KRT", "-f", "state-covariance", "-i", "a.txt", "--time", "jd"}, Mode::kUsageError,
     "--time applies to --format states", "", "", 0},
    {{"export", "a.KRT", "-f", "states", "--mercury-style", "cometary"}, Mode::kUsageError,
     "--mercury-style applies to --format mercury", "", "", 0},
    {{"export", "a.KRT", "-f", "states", "--output-dir", "run"}, Mode::kUsageError,
     "--output-dir applies to --format mercury", "", "", 0},
    {{"export", "a.KRT", "-f", "states", "--input", "a.txt"}, Mode::kUsageError,
     "--input applies to --format state-covariance", "", "", 0},
    // The new options' words and files.
    {{"export", "a.KRT", "-f", "mercury", "--output-dir", "run"}, Mode::kExport, "", "a.KRT", "run/small.in", 0},
    {{"export", "a.KRT", "-f", "mercury", "--output-dir", "run", "-o", "x"}, Mode::kUsageError,
     "export takes --output or --output-dir, not both", "", "", 0},
    {{"export", "a.KRT", "-f", "mercury", "--output-dir="}, Mode::kUsageError,
     "option '--output-dir' needs a folder name", "", "", 0},
    {{"export", "a.KRT", "-f", "mercury", "--output-dir", "a", "--output-dir", "b"}, Mode::kUsageError,
     "export takes one --output-dir", "", "", 0},
    {{"export", "a.KRT", "-f", "state-covariance"}, Mode::kUsageError,
     "--format state-covariance needs --input FILE, the solution's input file: a clone file holds no covariance",
     "", "", 0},
    {{"export", "a.KRT", "-f", "state-covariance", "--input="}, Mode::kUsageError,
     "option '--input' needs a file name", "", "", 0},
    {{"export", "a.KRT", "-f", "state-covariance", "-i", "a.txt", "--input", "b.txt"}, Mode::kUsageError,
     "export takes one --input", "", "", 0},
    {{"export", "a.KRT", "-f", "states", "--sun-state", "1,2,3"}, Mode::kUsageError,
     "invalid --sun-state '1,2,3': six numbers x,y,z,vx,vy,vz (au, au/d, in the frame of the states)", "", "", 0},
    {{"export", "a.KRT", "-f", "states", "--units", "m"}, Mode::kUsageError,
     "--units must be 'au' or 'km', not 'm'", "", "", 0},
    {{"export", "a.KRT", "-f", "states", "--time", "JD"}, Mode::kUsageError,
     "--time must be 'jd' or 'mjd', not 'JD'", "", "", 0},
    {{"export", "a.KRT", "-f", "mercury", "--mercury-style", "asteroidal"}, Mode::kUsageError,
     "--mercury-style must be 'cartesian' or 'cometary', not 'asteroidal'", "", "", 0},
    {{"export", "a.KRT", "-f", "states", "-x"}, Mode::kUsageError, "invalid option -- 'x'", "", "", 0},
    {{"a.KRT", "export"}, Mode::kUsageError, "unexpected argument 'a.KRT'", "", "", 0},
};

TEST(CommandLine, FollowsTheGnuRules) {
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : kCases) {
      std::string shown;
      for (const char* arg : c.args) shown += std::string(" ") + arg;
      SCOPED_TRACE("orbclone" + shown);
      const CommandLine cl = Parse(c.args);
      ASSERT_EQ(cl.mode, c.mode) << cl.error;
      EXPECT_EQ(cl.error, c.error);
      if (c.mode == Mode::kBatch) {
        EXPECT_EQ(cl.batch.input_name, c.input);
        EXPECT_EQ(cl.batch.output_name, c.output);
        EXPECT_EQ(cl.batch.clone_count, c.count);
      }
      if (c.mode == Mode::kImport) {
        EXPECT_EQ(cl.import.answer_path, c.input);
        ASSERT_TRUE(cl.import.output_path.has_value());
        EXPECT_EQ(*cl.import.output_path, c.output);
      }
      if (c.mode == Mode::kExport) {
        EXPECT_EQ(cl.export_options.clone_file, c.input);
        EXPECT_EQ(cl.export_options.output_path.value_or(""), c.output);
      }
    }
  }
}

// The one rule for an output name given without the dialogue: --output and
// Python's run() both ask OutputNameProblem. Each row is a name that would break
// the record lines or the messages (every control byte, NUL included), name no file,
// or must be taken.
TEST(OutputName, OneRuleForTheCommandLineAndPython) {
  struct NameCase {
    std::string name;
    const char* problem;  // "" when the name is taken
  };
  const NameCase kNames[] = {
      {"o", ""},
      {"sub/o", ""},
      {"\xc3\xa9t\xc3\xa9", ""},  // UTF-8 is no control byte
      {"..", ""},
      {"a\nb", "invalid output name 'a?b': it holds a control character"},
      {"a\tb", "invalid output name 'a?b': it holds a control character"},
      {"a\rb", "invalid output name 'a?b': it holds a control character"},
      {"\x1b[2J", "invalid output name '?[2J': it holds a control character"},
      {"a\x7f", "invalid output name 'a?': it holds a control character"},
      {std::string("a\0b", 3), "invalid output name 'a?b': it holds a control character"},
      {"", "invalid output name '': no name before .KRT (the clone file would be the hidden .KRT)"},
      {"x/y/", "invalid output name 'x/y/': no name before .KRT (the clone file would be the hidden x/y/.KRT)"},
  };
  for (const NameCase& c : kNames) {
    const std::optional<std::string> problem = OutputNameProblem(c.name);
    EXPECT_EQ(problem ? InvalidOutputNameText(c.name, *problem) : std::string(), c.problem) << Printable(c.name);
  }
}

// The schemes' values as parsed: each option into its own field, the defaults
// where none is given, count_given only with --count, the random run untouched by
// the schemes' defaults. Faults guarded: alpha and kappa swapped, a '+' refused, a
// default other than the documented one, the spacing or scaling word mapped to
// the other value.
TEST(CommandLine, SchemeValues) {
  struct SchemeCase {
    std::vector<const char*> args;
    SamplingMethod method;
    Real alpha, beta, kappa, lov_sigma;
    LovSpacing spacing;
    LovScaling scaling;
    bool count_given;
  };
  const SchemeCase kSchemeCases[] = {
      {{"-ia", "-oo", "-n5"}, SamplingMethod::kRandom, 1, 2, 0, 3, LovSpacing::kUniform, LovScaling::kSigma, true},
      {{"-ia", "-oo", "-msigma"}, SamplingMethod::kSigma, 1, 2, 0, 3, LovSpacing::kUniform, LovScaling::kSigma, false},
      {{"-ia", "-oo", "-msigma", "--alpha", "1e-3", "--beta=+0.5", "--kappa", "-3", "-n", "12"},
       SamplingMethod::kSigma, 1e-3L, 0.5L, -3, 3, LovSpacing::kUniform, LovScaling::kSigma, true},
      {{"-ia", "-oo", "-n7", "-mlov", "--lov-sigma", "5.5", "--lov-spacing", "probability", "--lov-scaling", "none"},
       SamplingMethod::kLov, 1, 2, 0, 5.5L, LovSpacing::kProbability, LovScaling::kNone, true},
  };
  for (const SchemeCase& c : kSchemeCases) {
    const CommandLine cl = Parse(c.args);
    ASSERT_EQ(cl.mode, Mode::kBatch) << cl.error;
    const SchemeOptions& s = cl.batch.scheme;
    EXPECT_EQ(s.method, c.method);
    EXPECT_EQ(s.alpha, c.alpha);
    EXPECT_EQ(s.beta, c.beta);
    EXPECT_EQ(s.kappa, c.kappa);
    EXPECT_EQ(s.lov_sigma, c.lov_sigma);
    EXPECT_EQ(s.lov_spacing, c.spacing);
    EXPECT_EQ(s.lov_scaling, c.scaling);
    EXPECT_EQ(cl.batch.count_given, c.count_given);
    EXPECT_FALSE(cl.batch.has_clock);
  }
}

// The export's values as typed: the format (and Mercury's style its row), the
// frame, a GM read exactly (to the Real nearest the decimal, so
// 2.9591220828411951e-4 is kGmSun itself), the threads, the units, the time
// column, the Sun's state and the input; the defaults when they are not given.
TEST(CommandLine, ReadsTheExportsValues) {
  struct ExportCase {
    std::vector<const char*> args;
    const char* format;
    ReferenceFrame frame;
    Real gm;
    int threads;
    bool needs_states = true;  // the row chosen: false for the elements and Mercury's cometary style
    StateUnits units = StateUnits::kAu;
    TimeColumn time = TimeColumn::kNone;
    Real sun_vz = 0;  // the Sun's vz given, or 0
    const char* input = "";
  };
  const ExportCase kExportCases[] = {
      {{"export", "a.KRT", "-f", "states"}, "states", ReferenceFrame::kEcliptic, kGmSun, 0},
      {{"export", "a.KRT", "-felements"}, "elements", ReferenceFrame::kEcliptic, kGmSun, 0, false},
      {{"export", "a.KRT", "--format=mercury", "-t", "3"}, "mercury", ReferenceFrame::kEcliptic, kGmSun, 3},
      {{"export", "a.KRT", "-f", "mercury", "--mercury-style", "cometary", "--gm", "3e-4"}, "mercury",
       ReferenceFrame::kEcliptic, 3e-4L, 0, false},
      {{"export", "a.KRT", "-f", "states", "--units", "km", "--time", "mjd", "--sun-state", "1,2,3,4,5,-6e-3"},
       "states", ReferenceFrame::kEcliptic, kGmSun, 0, true, StateUnits::kKm, TimeColumn::kMjd, -6e-3L},
      {{"export", "a.KRT", "-f", "state-covariance", "-i", "a.txt", "--frame", "equatorial", "--units=au"},
       "state-covariance", ReferenceFrame::kEquatorial, kGmSun, 0, false, StateUnits::kAu, TimeColumn::kNone, 0,
       "a.txt"},
      {{"export", "a.KRT", "-f", "states", "--frame", "equatorial", "--gm", "2.959122082855911025e-4"},
       "states", ReferenceFrame::kEquatorial, 2.959122082855911025e-4L, 0},
      {{"export", "a.KRT", "-f", "states", "--gm=2.9591220828411951e-4", "--fr=ecliptic"}, "states",
       ReferenceFrame::kEcliptic, kGmSun, 0},
  };
  for (const ExportCase& c : kExportCases) {
    const CommandLine cl = Parse(c.args);
    ASSERT_EQ(cl.mode, Mode::kExport) << cl.error;
    EXPECT_STREQ(cl.export_options.format->word, c.format);
    EXPECT_EQ(cl.export_options.frame, c.frame);
    EXPECT_EQ(cl.export_options.gm, c.gm);
    EXPECT_EQ(cl.export_options.threads, c.threads);
    EXPECT_EQ(cl.export_options.format->needs_states, c.needs_states);
    EXPECT_EQ(cl.export_options.units, c.units);
    EXPECT_EQ(cl.export_options.time, c.time);
    EXPECT_EQ(cl.export_options.sun_state.value_or(CartesianState()).vz, c.sun_vz);
    EXPECT_EQ(cl.export_options.input_path.value_or(""), c.input);
  }
}

// getopt_long may reorder the words it is given; the caller's array stays as it was.
TEST(CommandLine, LeavesTheCallersWordsAlone) {
  std::vector<const char*> argv = {"orbclone", "import", "--output", "x.txt", "a.json", nullptr};
  const std::vector<const char*> before = argv;
  const CommandLine cl = ParseCommandLine(static_cast<int>(argv.size()) - 1, argv.data());
  EXPECT_EQ(cl.mode, Mode::kImport);
  EXPECT_EQ(argv, before);
}

// A usage error is two lines on stderr, naming the help of the command it was for,
// and the status 2.
TEST(CommandLine, UsageErrorNamesTheHelpToRead) {
  struct HelpCase {
    std::vector<const char*> args;
    const char* err;
  };
  const HelpCase kHelpCases[] = {
      {{"--bogus"}, "orbclone: unrecognized option '--bogus'\nTry 'orbclone --help' for more information.\n"},
      {{"import", "--bogus"},
       "orbclone: unrecognized option '--bogus'\nTry 'orbclone import --help' for more information.\n"},
      {{"export", "--bogus"},
       "orbclone: unrecognized option '--bogus'\nTry 'orbclone export --help' for more information.\n"},
  };
  for (const HelpCase& c : kHelpCases) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(RunSimpleCommand(Parse(c.args), out, err), 2);
    EXPECT_EQ(Drain(out), "");
    EXPECT_EQ(Drain(err), c.err);
  }
}

}  // namespace
