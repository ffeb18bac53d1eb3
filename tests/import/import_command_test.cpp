// orbclone import as a command: its words, its output places, its help.
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "import/decimal_text.h"
#include "import/import_support.h"
#include "input/number_parse.h"

namespace {

struct UsageCase {
  std::vector<std::string> args;
  const char* message;
};

// Wrong words are a usage error (status 2) that says what is wrong, in the same
// words as the main command line's.
TEST(ImportCommand, UsageErrors) {
  const UsageCase kCases[] = {
      {{}, "needs the answer file"},
      {{"a.json", "b.json"}, "one answer file"},
      {{"a.json", "--", "-b.json"}, "not '-b.json' as well"},  // "--" ends the options
      {{"a.json", "--output"}, "option '--output' requires an argument"},
      {{"a.json", "-o"}, "option requires an argument -- 'o'"},
      {{"a.json", "--output="}, "needs a file name"},
      {{"a.json", "-o", "x", "--output", "y"}, "one --output"},
      {{"a.json", "-ox", "--out=y"}, "one --output"},  // -oFILE and abbreviations are options too
      {{"--frobnicate", "a.json"}, "unrecognized option '--frobnicate'"},
      {{"a.json", "-x"}, "invalid option -- 'x'"},
      {{"a.json", "--help=yes"}, "option '--help' doesn't allow an argument"},
      {{"a.ke1", "--object"}, "option '--object' requires an argument"},
      {{"a.ke1", "--object="}, "needs an object's name"},
      {{"a.ke1", "--object", "x", "--object=y"}, "one --object"},
  };
  for (const UsageCase& c : kCases) {
    const CommandRun run = RunImport(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("orbclone import --help"), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty());
  }
}

TEST(ImportCommand, HelpShowsThePathToACloneFile) {
  const CommandRun run = RunImport({"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, ImportHelpText());
  for (const char* piece : {"Usage: orbclone import ANSWER [--output FILE] [--object NAME]", "cov=mat",
                            "full-prec=true", "phys-par=true", "orbclone import 433.json --output eros.txt", ".KRT",
                            "https://neo.ssa.esa.int/PSDB-portlet/download?file=99942.ke1",
                            "https://newton.spacedys.com/~neodys2/epoch/99942.eq1",
                            "https://data.minorplanetcenter.net/api/get-orb", "k = 0.01720209895"}) {
    EXPECT_NE(run.out.find(piece), std::string::npos) << piece;
  }
}

TEST(ImportCommand, StandardOutputAndFileGetTheSameBytes) {
  TempWorkdir dir;
  const CommandRun to_stdout = RunImport({SbdbPath("1P_phys.json")});
  ASSERT_EQ(to_stdout.status, 0) << to_stdout.err;
  EXPECT_EQ(to_stdout.out, ImportSbdbAnswer(AnswerText("1P_phys.json")).file_text);
  EXPECT_NE(to_stdout.err.find("orbclone: note: S0"), std::string::npos) << to_stdout.err;
  EXPECT_NE(to_stdout.err.find("orbclone: wrote standard output: 8 parameters"), std::string::npos)
      << to_stdout.err;

  const CommandRun to_file = RunImport({"--output=halley.txt", "--", SbdbPath("1P_phys.json")});
  ASSERT_EQ(to_file.status, 0) << to_file.err;
  EXPECT_TRUE(to_file.out.empty());
  EXPECT_EQ(ReadBytes("halley.txt"), to_stdout.out);
  // Every line ends with CR LF, and no CR or LF stands anywhere else.
  const std::string& text = to_stdout.out;
  std::size_t cr = 0, lf = 0;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '\r') {
      ++cr;
      EXPECT_EQ(text[k + 1], '\n');
    }
    lf += text[k] == '\n';
  }
  EXPECT_EQ(cr, 21u);  // 13 lines, then 8 covariance rows
  EXPECT_EQ(lf, cr);
}

TEST(ImportCommand, UnreadableAnswerFails) {
  TempWorkdir dir;
  const CommandRun run = RunImport({"nowhere.json", "--output", "out.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "orbclone: cannot read nowhere.json: No such file or directory\n");
  EXPECT_FALSE(std::filesystem::exists("out.txt"));
}

TEST(ImportCommand, UnwritableOutputFails) {
  TempWorkdir dir;
  const CommandRun run = RunImport({SbdbPath("433_phys.json"), "--output", "no/such/dir/out.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("orbclone: cannot write no/such/dir/out.txt: ", 0), 0u) << run.err;
}

// --output follows links as the clone file does, and so keeps the same rule for
// shared sticky folders: another user's link planted there is not followed.
TEST(ImportCommand, AnotherUsersLinkInASharedStickyFolderIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  TempWorkdir dir;
  ::chmod(dir.path().c_str(), 0755);
  WriteBytes("victim.txt", "keep me\r\n");
  ASSERT_EQ(::mkdir("shared", 01777), 0);
  ASSERT_EQ(::chmod("shared", 01777), 0);
  ASSERT_EQ(::symlink("../victim.txt", "shared/eros.txt"), 0);
  if (::lchown("shared/eros.txt", 65534, static_cast<gid_t>(-1)) != 0) GTEST_SKIP() << "lchown failed";
  const CommandRun run = RunImport({SbdbPath("433_phys.json"), "--output", "shared/eros.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("orbclone: cannot write shared/eros.txt: ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find("is not followed"), std::string::npos) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_EQ(ReadBytes("victim.txt"), "keep me\r\n");
  EXPECT_TRUE(std::filesystem::is_symlink("shared/eros.txt"));
}

// A caption is skipped by the input stage, but a CR, LF or Ctrl-Z in it would
// break the file: the object's name is written with such bytes replaced.
TEST(ImportCommand, ControlBytesNeverReachTheFile) {
  const ImportResult result = ImportSbdbAnswer(Changed("433_phys.json", [](Json& j) {
    j["object"]["fullname"] = "433 Eros\r\n\x1a(A898 PA)";
  }));
  ASSERT_TRUE(result.ok) << result.error;
  const std::vector<std::string> lines = SplitCrLf(result.file_text);
  ASSERT_EQ(lines.size(), 19u);
  EXPECT_EQ(lines[12].rfind("433 Eros\?\?\?(A898 PA), orbit 659", 0), 0u) << lines[12];
}

// Numbers that come as JSON numbers instead of strings keep their own text too:
// a binary round trip would turn 1.0E-5 into 1e-05 and lose the 19th digit.
TEST(ImportCommand, JsonNumbersKeepTheirText) {
  std::string answer = Changed("433_phys.json", [](Json& j) {
    Json& data = j["orbit"]["covariance"]["data"];
    data[0][5] = data[5][0] = "@CELL@";
    j["phys_par"][0]["value"] = "@H@";
  });
  const auto replace_all = [&answer](const std::string& from, const std::string& to) {
    for (std::size_t at; (at = answer.find(from)) != std::string::npos;) answer.replace(at, from.size(), to);
  };
  replace_all("\"@CELL@\"", "1.9668204960396951234E-15");
  replace_all("\"@H@\"", "1.0E1");
  const ImportResult result = ImportSbdbAnswer(answer);
  ASSERT_TRUE(result.ok) << result.error;
  const std::vector<std::string> lines = SplitCrLf(result.file_text);
  EXPECT_EQ(lines[0].substr(24), "1.0E1");
  EXPECT_NE(lines[13].find(" 1.9668204960396951234E-15"), std::string::npos) << lines[13];
}

struct TextCase {
  const char* text;
  bool decimal;
  const char* with_zero;
};

// The database's number texts: accepted exactly when they read as the number they
// spell; the leading 0 changes no value.
TEST(DecimalText, AcceptsTheDatabaseStyleOnly) {
  const TextCase kCases[] = {
      {".2228078944584026", true, "0.2228078944584026"}, {"-.0003692991264304336", true, "-0.0003692991264304336"},
      {"4.E-11", true, "4.E-11"},  {"1.", true, "1."},    {"4.8904e-9", true, "4.8904e-9"},
      {"+.5", true, "+0.5"},       {"2455439.141940872670", true, "2455439.141940872670"},
      {"", false, ""},             {".", false, "0."},   {"-", false, "-"},
      {"1E", false, "1E"},         {"1.5D3", false, "1.5D3"}, {"1.2.3", false, "1.2.3"},
      {" 1", false, " 1"},         {"1 ", false, "1 "},   {"&HFF", false, "&HFF"},
      {"14.9x8.2", false, "14.9x8.2"}, {"NaN", false, "NaN"},
  };
  for (const TextCase& c : kCases) {
    EXPECT_EQ(IsDecimalNumberText(c.text), c.decimal) << c.text;
    EXPECT_EQ(WithLeadingZero(c.text), c.with_zero) << c.text;
    if (c.decimal) {
      EXPECT_TRUE(SameBits(ParseNumber(WithLeadingZero(c.text)), ParseNumber(c.text))) << c.text;
    }
  }
}

}  // namespace
