// PrepareSolution: the one read-check-invert-factor sequence of every run, from an
// input file and from values, and the words of its failures.
#include "run/prepared_solution.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/transcript_console.h"
#include "support/file_text.h"
#include "support/temp_workdir.h"
#include "stats/cholesky.h"
#include "stats/invert.h"
#include "support/real_bits.h"

namespace {

// The first 13 lines of Eros's input, then `rows` as the covariance.
std::string InputWith(const std::vector<std::string>& rows) {
  const std::string eros = ReadBytes(ORBCLONE_SOURCE_DIR "/samples/eros_6.txt");
  std::size_t end = 0;
  for (int line = 0; line < 13; ++line) end = eros.find("\r\n", end) + 2;
  std::string text = eros.substr(0, end);
  for (const std::string& row : rows) text += "\t" + row + "\r\n";
  return text;
}

bool SameMatrix(const Matrix& a, const Matrix& b) {
  if (a.size() != b.size()) return false;
  for (int r = 1; r <= a.size(); ++r) {
    for (int c = 1; c <= a.size(); ++c) {
      if (!SameBits(a(r, c), b(r, c))) return false;
    }
  }
  return true;
}

// Every end, from a file and from the same values, with its words. Guards a
// failure reported as success (a NaN factor drawn from), the two failures
// confused, and a message that names neither the source nor the fault.
TEST(PrepareSolution, EveryEndFromAFileAndFromValues) {
  const std::vector<std::string> diagonal = {"1 0 0 0 0 0", "0 1 0 0 0 0", "0 0 1 0 0 0",
                                             "0 0 0 1 0 0", "0 0 0 0 1 0", "0 0 0 0 0 1"};
  std::vector<std::string> indefinite = diagonal;
  indefinite[2] = "0 0 -1 0 0 0";
  struct Case {
    const char* what;
    std::vector<std::string> rows;
    RunEnd end;
    std::string text;
  };
  const Case cases[] = {
      {"positive definite", diagonal, RunEnd::kReady, ""},
      {"no covariance: zeros", {}, RunEnd::kSingular, "the covariance matrix of in.txt is singular"},
      {"indefinite", indefinite, RunEnd::kNotPositiveDefinite,
       "the covariance matrix of in.txt is not positive definite"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempWorkdir work;
    WriteBytes("in.txt", InputWith(c.rows));
    TranscriptConsole console;
    PreparedSolution from_file;
    EXPECT_EQ(PrepareSolution("in.txt", "JPLDAT.TMP", console, from_file), c.end);
    EXPECT_EQ(CovarianceFailureText(c.end, "in.txt"), c.text);
    EXPECT_NE(console.transcript.find("e      0.2228078945"), std::string::npos) << "the echo";

    PreparedSolution from_values;
    EXPECT_EQ(PrepareSolution(from_file.data.nominal, from_file.data.covariance, from_values), c.end);
    if (c.end != RunEnd::kReady) continue;
    EXPECT_TRUE(SameMatrix(from_values.cholesky_factor, from_file.cholesky_factor));
    EXPECT_TRUE(SameMatrix(from_values.data.inverse_covariance, from_file.data.inverse_covariance));
  }
}

// The covariance stays as read, the inverse and the factor are the routines'
// own: the Python package hands the covariance back, and CholDec works in its
// matrix in place (an asymmetric one would come back changed).
TEST(PrepareSolution, LeavesTheCovarianceAsRead) {
  TempWorkdir work;
  WriteBytes("in.txt", ReadBytes(ORBCLONE_SOURCE_DIR "/samples/67p_9.txt"));
  TranscriptConsole console;
  PreparedSolution s;
  ASSERT_EQ(PrepareSolution("in.txt", "JPLDAT.TMP", console, s), RunEnd::kReady);
  InputData read;
  std::string error;
  ASSERT_TRUE(ReadInputFile("in.txt", "JPLDAT.TMP", console, read, error));
  EXPECT_TRUE(SameMatrix(s.data.covariance, read.covariance));
  EXPECT_FALSE(s.asymmetry.found);

  const int n = read.parameter_count;
  std::int32_t status = 0;
  InvertMatrix(n, read.inverse_covariance, status);
  Matrix factor(n);
  CholDec(n, read.covariance, factor, status);
  ASSERT_EQ(status, 0);
  EXPECT_TRUE(SameMatrix(s.data.inverse_covariance, read.inverse_covariance));
  EXPECT_TRUE(SameMatrix(s.cholesky_factor, factor));
}

// A scratch file that cannot be written ends the sequence before anything is
// read, with the input stage's reason.
TEST(PrepareSolution, AScratchFileThatCannotBeWritten) {
  TempWorkdir work;
  WriteBytes("in.txt", ReadBytes(ORBCLONE_SOURCE_DIR "/samples/eros_6.txt"));
  TranscriptConsole console;
  PreparedSolution s;
  EXPECT_EQ(PrepareSolution("in.txt", "no/such/folder/JPLDAT.TMP", console, s), RunEnd::kInputFailed);
  EXPECT_EQ(s.error, "cannot write no/such/folder/JPLDAT.TMP: No such file or directory");
  EXPECT_EQ(console.transcript, "");
}

}  // namespace
