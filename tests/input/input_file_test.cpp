#include "input/input_file.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/file_text.h"
#include "support/temp_workdir.h"
#include "support/transcript_console.h"

namespace fs = std::filesystem;

namespace {

struct InputRun {
  InputData data;
  std::string scratch;
  std::string echo;
};

InputRun ReadBytesAsInput(const std::string& bytes) {
  InputRun run;
  WriteBytes("in.txt", bytes);
  TranscriptConsole console;
  std::string error;
  EXPECT_TRUE(ReadInputFile("in.txt", kScratchFileName, console, run.data, error)) << error;
  run.scratch = ReadBytes(kScratchFileName);
  run.echo = console.transcript;
  return run;
}

// Twelve element lines (2 to 13) so that the next line is the first covariance line.
std::string ElementLines() {
  std::string s;
  for (int k = 2; k <= 13; ++k) {
    s += 'L';  // appended piece by piece: GCC 12 warns (-Wrestrict) on "L" + std::string
    s += std::to_string(k);
    s += "\r\n";
  }
  return s;
}

// The line rule (CR, CR LF, lone LF, Ctrl-Z, last line without an end), the
// cleaning (TAB and control bytes to five blanks, high bytes kept) and the cut of
// five characters from line 14 on, seen in the scratch file.
TEST(ReadInputFile, ScratchFileLinesAndCleaning) {
  TempWorkdir work;
  struct Case {
    const char* what;
    std::string input;
    std::string scratch;
  };
  const std::string el = ElementLines();
  const Case cases[] = {
      {"empty file: one empty line", "", "\r\n"},
      {"line 1 is raw, a tab stays", "1\t2\r\n", "1\t2\r\n"},
      {"tab label cleaned", "X\r\ne\t0.25\r\n", "X\r\ne     0.25\r\n"},
      {"lone LF is a character of its line", "A\nB\nC", "A\nB\nC\r\n"},
      {"lone LF after line 1 becomes blanks", "A\r\nB\nC", "A\r\nB     C\r\n"},
      {"CR alone ends a line", "A\rB\r", "A\r\nB\r\n"},
      {"CR LF counts once", "A\r\n\r\nB", "A\r\n\r\nB\r\n"},
      {"trailing empty lines are lines", "A\r\nB\r\n\r\n\r\n", "A\r\nB\r\n\r\n\r\n"},
      {"Ctrl-Z at a line start ends the data", "A\r\nB\r\n\x1a" "C\r\n", "A\r\nB\r\n"},
      {"Ctrl-Z inside a line ends it", "A\r\nBC\x1a" "D\r\nE", "A\r\nBC\r\n"},
      {"Ctrl-Z in line 1", "AB\x1a" "C\r\nD", "AB\r\n"},
      {"control bytes and high bytes", "A\r\nx\x01y\x7f\xe9\r\n", "A\r\nx     y\x7f\xe9\r\n"},
      {"covariance line starting with a tab", "A\r\n" + el + "\t1 2\r\n", "A\r\n" + el + "1 2\r\n"},
      {"covariance line starting with digits", "A\r\n" + el + "12345678 9\r\n", "A\r\n" + el + "678 9\r\n"},
      {"short covariance line becomes empty", "A\r\n" + el + "1234\r\nab\tc\r\n", "A\r\n" + el + "\r\n  c\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadBytesAsInput(c.input).scratch, c.scratch) << c.what;
  }
}

std::string SolutionFile(const char* a1, const char* a2, const char* a3, const std::string& covariance) {
  return std::string("2450000.5       1000.0   15.5\r\n") + "e\t0.25\r\n" + "a\t2.5\r\n" + "q\t1.875\r\n" +
         "i\t10.5\r\n" + "node\t20.25\r\n" + "w\t30.125\r\n" + "M\t40\r\n" + "Tp\t2449900.75\r\n" + "A1\t" +
         a1 + "\r\n" + "A2\t" + a2 + "\r\n" + "A3\t" + a3 + "\r\n" + "Covariance\r\n" + covariance;
}

std::string DiagonalRows(int n) {
  std::string rows;
  for (int r = 1; r <= n; ++r) {
    rows += "\t";
    for (int c = 1; c <= n; ++c) rows += (r == c ? std::to_string(r) : std::string("0")) + (c < n ? " " : "");
    rows += "\r\n";
  }
  return rows;
}

// The parameter count follows which of A1, A2, A3 are not zero, and the block is
// read n by n.
TEST(ReadInputFile, ParameterCountAndMatrix) {
  TempWorkdir work;
  struct Case {
    const char *a1, *a2, *a3;
    int n;
  };
  const Case cases[] = {{"0", "0", "0", 6}, {"0", "1E-12", "0", 7}, {"1E-10", "1E-12", "0", 8},
                        {"1E-10", "1E-12", "1E-14", 9}, {"-0", "0.0", "0E5", 6}};
  for (const Case& c : cases) {
    InputRun run = ReadBytesAsInput(SolutionFile(c.a1, c.a2, c.a3, DiagonalRows(c.n)));
    ASSERT_EQ(run.data.parameter_count, c.n) << c.a1 << " " << c.a2 << " " << c.a3;
    for (int r = 1; r <= c.n; ++r) {
      for (int col = 1; col <= c.n; ++col) {
        EXPECT_EQ(run.data.covariance(r, col), r == col ? r : 0);
        EXPECT_EQ(run.data.inverse_covariance(r, col), run.data.covariance(r, col));
      }
    }
  }
}

// What the console shows: the masks, the shared magnitude/diameter line, only
// the non-zero non-gravitational values, an empty line before the matrix.
TEST(ReadInputFile, EchoOnTheConsole) {
  TempWorkdir work;
  InputRun run = ReadBytesAsInput(SolutionFile("0", "-2.5E-13", "0", DiagonalRows(7)));
  const std::string row = " 0.000E+00 ";
  std::string expected =
      "DJ   2450000.50\n"
      "AbsMag= 15.50 Diam=1000.000 km\n"
      "e      0.2500000000\n"
      "a      2.5000000000\n"
      "q      1.8750000000\n"
      "i     10.50000000\n"
      "Nod   20.25000000\n"
      "w     30.12500000\n"
      "M0    40.00000000\n"
      "Tp 2449900.75000000000\n"
      "A2    -2.500000E-13\n"
      "\n";
  for (int r = 1; r <= 7; ++r) {
    for (int c = 1; c <= 7; ++c) {
      if (r == c) {
        expected += ' ';  // piece by piece, as in ElementLines
        expected += std::to_string(r);
        expected += ".000E+00 ";
      } else {
        expected += row;
      }
    }
    expected += "\n";
  }
  EXPECT_EQ(run.echo, expected);
  EXPECT_EQ(run.data.nominal.scaled_diameter, 1000.0L / 2000000);
  EXPECT_EQ(run.data.nominal.size_flag, 0);
  EXPECT_EQ(run.data.nominal.m0, 40);
}

// Line 1 by fixed columns: 15-22 diameter, 25-29 magnitude; a magnitude of 0
// becomes 20; a negative diameter sets the size flag.
TEST(ReadInputFile, FirstLineColumns) {
  TempWorkdir work;
  struct Case {
    std::string line1;
    Real epoch, diameter, magnitude, flag;
  };
  const Case cases[] = {
      {"2450000.5       1000.0   15.5", 2450000.5L, 1000, 15.5L, 0},
      {"2450000.5       1000.0   0.00", 2450000.5L, 1000, 20, 0},
      {"2450000.5       1000.0", 2450000.5L, 1000, 20, 0},
      {"2450000.5     -2.0", 2450000.5L, -2, 20, 10},
      {"   17.25", 17.25L, 0, 20, 0},
      {"1             123456789012", 1, 12345678, 12, 0},  // 8 characters each: "12345678", then "12"
      {"1             12345678  12.5xyz", 1, 12345678, 12.5L, 0},
  };
  for (const Case& c : cases) {
    InputRun run = ReadBytesAsInput(c.line1 + "\r\n");
    EXPECT_EQ(run.data.nominal.epoch, c.epoch) << c.line1;
    EXPECT_EQ(run.data.nominal.scaled_diameter, c.diameter / 2000000) << c.line1;
    EXPECT_EQ(run.data.nominal.absolute_magnitude, c.magnitude) << c.line1;
    EXPECT_EQ(run.data.nominal.size_flag, c.flag) << c.line1;
  }
}

// Missing lines, missing numbers and an input that cannot be read give zeros.
TEST(ReadInputFile, MissingInputReadsAsZeros) {
  TempWorkdir work;
  InputData data;
  TranscriptConsole console;
  std::string error;
  ASSERT_TRUE(ReadInputFile("no-such-file", kScratchFileName, console, data, error));
  EXPECT_EQ(ReadBytes(kScratchFileName), "\r\n");
  EXPECT_EQ(data.parameter_count, 6);
  EXPECT_EQ(data.nominal.absolute_magnitude, 20);
  EXPECT_EQ(data.covariance(6, 6), 0);

  fs::create_directory("adir");
  ASSERT_TRUE(ReadInputFile("adir", kScratchFileName, console, data, error));
  EXPECT_EQ(ReadBytes(kScratchFileName), "\r\n");

  // A block that ends early: the missing numbers are 0; numbers after n*n are ignored.
  InputRun run = ReadBytesAsInput(SolutionFile("0", "0", "0", "\t1,,3\r\n\r\n\t5"));
  EXPECT_EQ(run.data.covariance(1, 1), 1);
  EXPECT_EQ(run.data.covariance(1, 2), 0);
  EXPECT_EQ(run.data.covariance(1, 3), 3);
  EXPECT_EQ(run.data.covariance(1, 4), 0);  // the empty line
  EXPECT_EQ(run.data.covariance(1, 5), 5);
  EXPECT_EQ(run.data.covariance(6, 6), 0);
}

// A planted link named like the scratch file is replaced, never written through.
TEST(ReadInputFile, PlantedScratchLinkIsReplaced) {
  TempWorkdir work;
  WriteBytes("victim", "keep me");
  fs::create_symlink("victim", kScratchFileName);
  ReadBytesAsInput("A\r\n");
  EXPECT_EQ(ReadBytes("victim"), "keep me");
  EXPECT_FALSE(fs::is_symlink(kScratchFileName));
  EXPECT_EQ(ReadBytes(kScratchFileName), "A\r\n");
  // No temporary is left beside it.
  int entries = 0;
  for (auto& e : fs::directory_iterator(".")) entries += e.path().filename().string()[0] == '.' ? 1 : 0;
  EXPECT_EQ(entries, 0);
}

// Lines of tens of megabytes (a number of 80 Mi digits, control bytes cleaned to
// five blanks each) pass through the program in bounded memory: the row "lines of
// 80 MiB" of tests/e2e/bad_inputs.sh, through the binary.

}  // namespace

namespace {

// The scratch file another run in the same folder would put in place: other
// values, another parameter count.
const std::string kOtherRunsScratch = std::string("2400000.5       2.0   9.0\r\n") + "e     0.75\r\n" +
                                      "a     7.5\r\n" + "q     1.5\r\n" + "i     1.0\r\n" + "node  2.0\r\n" +
                                      "w     3.0\r\n" + "M     4.0\r\n" + "Tp    2399999.0\r\n" + "A1    1E-8\r\n" +
                                      "A2    1E-9\r\n" + "A3    1E-10\r\n" + "Covariance\r\n";

void PutOtherRunsScratch(const std::string& scratch_name) {
  WriteBytes("other-run.tmp", kOtherRunsScratch);
  ASSERT_EQ(::rename("other-run.tmp", scratch_name.c_str()), 0);
}

}  // namespace

// Two runs in one folder once mixed their inputs and both reported success: the
// second pass reopened JPLDAT.TMP by name, and the other run's rename could land
// in between. The hook puts another run's scratch file under the name at exactly
// that moment; the values, the count and the echo must still be this run's own.
TEST(ReadInputFile, ReadsBackItsOwnScratchFileWhateverIsPutUnderItsName) {
  TempWorkdir work;
  const std::string input = SolutionFile("0", "-2.5E-13", "0", DiagonalRows(7));
  const InputRun alone = ReadBytesAsInput(input);

  SetScratchInPlaceHookForTesting(&PutOtherRunsScratch);
  const InputRun raced = ReadBytesAsInput(input);
  SetScratchInPlaceHookForTesting(nullptr);

  EXPECT_EQ(raced.scratch, kOtherRunsScratch) << "the hook did not run";
  EXPECT_EQ(raced.echo, alone.echo);
  EXPECT_EQ(raced.data.parameter_count, 7);
  EXPECT_EQ(raced.data.nominal.e, 0.25L);
  EXPECT_EQ(raced.data.nominal.a2, -2.5E-13L);
  for (int r = 1; r <= 7; ++r) EXPECT_EQ(raced.data.covariance(r, r), r);
}

// A UTF-8 byte-order mark, which some editors put at the start of a text file,
// is no data: the file reads exactly as without it (scratch file, values, echo).
// Its bytes anywhere else, or a mark cut short, are data as before. The scratch
// file does not keep the mark: its line 1 is the input's line 1, and the mark is
// no part of that line.
TEST(ReadInputFile, ByteOrderMarkAtTheStartIsSkipped) {
  TempWorkdir work;
  const std::string bom = "\xEF\xBB\xBF";
  const std::string sample = SolutionFile("0", "-2.5E-13", "0", DiagonalRows(7));
  struct Case {
    const char* what;
    std::string input;
    std::string scratch;
  };
  const Case cases[] = {
      {"mark alone", bom, "\r\n"},
      {"mark, then a line end", bom + "\r\n", "\r\n"},
      {"mark, then line 1 and 2", bom + "1\r\n\t2", "1\r\n     2\r\n"},
      {"two marks: the second is data", bom + bom + "1\r\n", bom + "1\r\n"},
      {"a mark cut short is data", "\xEF\xBB" "1\r\n", "\xEF\xBB" "1\r\n"},
      {"a mark in line 2 is data", "1\r\n" + bom + "2\r\n", "1\r\n" + bom + "2\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadBytesAsInput(c.input).scratch, c.scratch) << c.what;

  // A whole solution after the mark reads as without it.
  const InputRun with = ReadBytesAsInput(bom + sample);
  const InputRun without = ReadBytesAsInput(sample);
  EXPECT_EQ(with.scratch, without.scratch);
  EXPECT_EQ(with.echo, without.echo);
  EXPECT_EQ(with.data.parameter_count, 7);
  for (int r = 1; r <= 7; ++r) EXPECT_EQ(with.data.covariance(r, r), r);
  // The case of the report: line 1's columns are not shifted by the mark.
  EXPECT_EQ(with.data.nominal.epoch, 2450000.5L);
  EXPECT_EQ(with.data.nominal.scaled_diameter, 1000.0L / 2000000);
  EXPECT_EQ(with.data.nominal.absolute_magnitude, 15.5L);
}

// An endless input once filled the disk and then kept reading at full speed for
// ever: a write error in the scratch file must end the stage at once, with the
// reason, no temporary, and an older scratch file untouched. The write error here
// is a file size limit (EFBIG, with SIGXFSZ ignored), on an endless /dev/zero;
// an alarm ends a child that keeps reading.
TEST(ReadInputFile, WriteErrorEndsAnEndlessInputAtOnce) {
  TempWorkdir work;
  WriteBytes(kScratchFileName, "older scratch\r\n");
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    ::alarm(20);
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {4 << 20, 4 << 20};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    TranscriptConsole console;
    InputData data;
    std::string error;
    const bool ok = ReadInputFile("/dev/zero", kScratchFileName, console, data, error);
    const std::string report = (ok ? "succeeded" : error) + "|" + console.transcript;
    (void)!::write(fds[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string report;
  char buffer[256];
  for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<std::size_t>(got));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "the stage kept reading after the write error (wait status " << status << ")";
  EXPECT_EQ(report, std::string("cannot write JPLDAT.TMP: ") + std::strerror(EFBIG) + "|")
      << "one reason, and no echo";
  EXPECT_EQ(ReadBytes(kScratchFileName), "older scratch\r\n");
  for (const auto& entry : fs::directory_iterator(".")) {
    EXPECT_NE(entry.path().filename().string()[0], '.') << "temporary left: " << entry.path();
  }
}

// What the stage saw, for the batch hints: line ends, the covariance numbers
// read, values that are not finite. Faults guarded: an LF after a CR taken for a
// lone LF; a field without digits counted as a number; an Inf, a NaN or an
// overflowing exponent (all read as 0 or 2^127) not noticed.
TEST(ReadInputFile, ObservationsForTheHints) {
  TempWorkdir work;
  struct Case {
    const char* what;
    std::string input;
    bool cr, lone_lf;
    int numbers;
    bool not_finite;
  };
  const std::string six_rows = DiagonalRows(6);
  const Case cases[] = {
      {"empty", "", false, false, 0, false},
      {"LF line ends", "1\n2\n3\n", false, true, 0, false},
      {"CR LF line ends", SolutionFile("0", "0", "0", six_rows), true, false, 36, false},
      {"CR LF, then a lone LF", "1\r\n2\n3\r\n", true, true, 0, false},
      {"fields without digits", SolutionFile("0", "0", "0", "\tx,,-,.,E5\r\n"), true, false, 0, false},
      {"radix and zeros count", SolutionFile("0", "0", "0", "\t&H10 0 -0.0\r\n"), true, false, 3, false},
      {"Inf", SolutionFile("0", "0", "0", "\t1 Inf 2\r\n"), true, false, 2, true},
      {"-infinity", SolutionFile("0", "0", "0", "\t-infinity\r\n"), true, false, 0, true},
      {"NaN", SolutionFile("0", "0", "0", "\tnan\r\n"), true, false, 0, true},
      {"beyond the range", SolutionFile("0", "0", "0", "\t1E4932\r\n"), true, false, 1, true},
      {"just inside the range", SolutionFile("0", "0", "0", "\t9E4931\r\n"), true, false, 1, false},
      {"Inf after the n*n numbers is not read", SolutionFile("0", "0", "0", six_rows + "\tInf\r\n"), true, false, 36,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const InputRun run = ReadBytesAsInput(c.input);
    EXPECT_EQ(run.data.seen.cr_line_end, c.cr);
    EXPECT_EQ(run.data.seen.lone_line_feed, c.lone_lf);
    EXPECT_EQ(run.data.seen.covariance_numbers, c.numbers);
    EXPECT_EQ(run.data.seen.covariance_not_finite, c.not_finite);
  }
}
