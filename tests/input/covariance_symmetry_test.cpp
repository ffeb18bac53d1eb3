#include "input/covariance_symmetry.h"

#include <string>

#include <gtest/gtest.h>

#include "input/input_file.h"
#include "support/file_text.h"
#include "support/temp_workdir.h"
#include "support/transcript_console.h"

namespace {

// A 6 x 6 covariance in the input layout, symmetric, each entry written as
// `base`, with the entry at (row, column) written as `upper` and its mirror as
// `lower`.
std::string SolutionWithPair(int row, int column, const std::string& upper, const std::string& lower) {
  std::string text = "2450000.5       1000.0   15.5\r\n";
  for (const char* line : {"e\t0.25", "a\t2.5", "q\t1.875", "i\t10.5", "node\t20.25", "w\t30.125", "M\t40",
                           "Tp\t2449900.75", "A1\t0", "A2\t0", "A3\t0", "Covariance"}) {
    text += std::string(line) + "\r\n";
  }
  for (int r = 1; r <= 6; ++r) {
    text += "\t";
    for (int c = 1; c <= 6; ++c) {
      std::string value = r == c ? "4.25E-10" : "1.125E-13";
      if (r == row && c == column) value = upper;
      if (r == column && c == row) value = lower;
      text += value + (c < 6 ? " " : "");
    }
    text += "\r\n";
  }
  return text;
}

CovarianceAsymmetry AsymmetryOf(const std::string& input) {
  WriteBytes("in.txt", input);
  TranscriptConsole console;
  InputData data;
  std::string error;
  EXPECT_TRUE(ReadInputFile("in.txt", kScratchFileName, console, data, error)) << error;
  return FindCovarianceAsymmetry(data.parameter_count, data.covariance, data.covariance_unit);
}

// An asymmetric covariance is drawn from its upper triangle and graded with the
// whole matrix, silently. What counts as asymmetric is what the digits written
// cannot explain: two writings of nearly one value may differ by one unit in the
// last digit of the coarser; more than that is reported. Faults guarded: a
// warning for a matrix a program wrote symmetric to its last digit (false alarm);
// no warning for a changed entry; trailing zeros, fixed-point texts and the
// digits the reader drops counted wrongly.
TEST(CovarianceSymmetry, ReportsWhatTheDigitsCannotExplain) {
  TempWorkdir work;
  struct Case {
    const char* what;
    std::string upper, lower;
    bool found;
  };
  const Case cases[] = {
      {"the same text", "1.125E-13", "1.125E-13", false},
      {"17 digits of doubles one unit of binary64 apart", "1.0000000000000002E-13", "1.0000000000000004E-13", false},
      // Ten units of the 17th digit, but 3.9e-16 relative: under 2^-50, over 2^-52.
      {"17 digits of doubles three units of binary64 apart", "-2.5319030295598590E-17", "-2.5319030295598600E-17",
       false},
      {"17 digits of doubles five units of binary64 apart", "1.0000000000000002E-13", "1.0000000000000013E-13",
       true},
      {"the same value, written otherwise", "1.125E-13", "0.0000000000001125", false},
      {"one unit in the last of 16 digits", "2.858062040774483E-17", "2.858062040774484E-17", false},
      {"three units in the last of 16 digits", "2.858062040774483E-17", "2.858062040774486E-17", true},
      {"one unit in the last of 2 digits", "1.5E-17", "1.6E-17", false},
      {"two units in the last of 2 digits", "1.5E-17", "1.7E-17", true},
      {"trailing zeros are digits written", "1.50000000000000E-17", "1.60000000000000E-17", true},
      {"a coarser rounding of the same value", "1.23E-17", "1.234567890123456E-17", false},
      {"a coarser text that is no rounding of it", "1.26E-17", "1.234567890123456E-17", true},
      {"fixed point, one unit apart", "0.000012", "0.000013", false},
      {"fixed point, a zero and a unit", "0.000000", "0.000001", false},
      {"a zero against a value", "0", "1.2E-17", true},
      {"the sign changed", "1.125E-13", "-1.125E-13", true},
      {"digits after the 18th differ", "1.12345678901234567891E-13", "1.12345678901234567899E-13", false},
      {"the 18th digit, one unit", "1.12345678901234567E-13", "1.12345678901234568E-13", false},
      {"the 16th digit, three units, in 18 digits", "1.12345678901234567E-13", "1.12345678901234867E-13", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CovarianceAsymmetry found = AsymmetryOf(SolutionWithPair(2, 5, c.upper, c.lower));
    EXPECT_EQ(found.found, c.found);
    if (found.found) {
      EXPECT_EQ(found.row, 2);
      EXPECT_EQ(found.column, 5);
    }
  }
}

// Of several pairs beyond their digits, the one that differs most relative to its
// size is named, with its two values.
TEST(CovarianceSymmetry, NamesTheLargestPair) {
  TempWorkdir work;
  std::string input = SolutionWithPair(1, 3, "1.125E-13", "1.135E-13");  // 0.9 %
  // Also (4, 6): 20 %, the larger.
  const std::string row4 = "\t1.125E-13 1.125E-13 1.125E-13 4.25E-10 1.125E-13 1.5E-13\r\n";
  const std::string row6 = "\t1.125E-13 1.125E-13 1.125E-13 1.2E-13 1.125E-13 4.25E-10\r\n";
  std::size_t start = 0;
  for (int k = 0; k < 16; ++k) start = input.find("\r\n", start) + 2;  // the 4th covariance row
  std::size_t end = input.find("\r\n", start) + 2;
  input.replace(start, end - start, row4);
  start = input.find("\r\n", input.find("\r\n", start) + 2) + 2;  // the 6th
  end = input.find("\r\n", start) + 2;
  input.replace(start, end - start, row6);

  const CovarianceAsymmetry found = AsymmetryOf(input);
  ASSERT_TRUE(found.found);
  EXPECT_EQ(found.row, 4);
  EXPECT_EQ(found.column, 6);
  EXPECT_EQ(found.upper, 1.5E-13L);
  EXPECT_EQ(found.lower, 1.2E-13L);
  EXPECT_EQ(CovarianceAsymmetryText(6, found),
            "the covariance is not symmetric beyond its digits: row node, column i holds 1.5e-13 but row i, column "
            "node holds 1.2e-13; the clones are drawn from the upper triangle and graded with the whole matrix");
}

// The names follow the covariance's order, the non-gravitational ones by n.
TEST(CovarianceSymmetry, ParameterNamesInTheCovarianceOrder) {
  struct Case {
    int n, k;
    std::string name;
  };
  const Case cases[] = {{6, 1, "e"},  {6, 2, "q"},  {6, 3, "Tp"}, {6, 4, "node"}, {6, 5, "w"},  {6, 6, "i"},
                        {7, 7, "A2"}, {8, 7, "A1"}, {8, 8, "A2"}, {9, 7, "A1"},   {9, 8, "A2"}, {9, 9, "A3"}};
  for (const Case& c : cases) EXPECT_EQ(VariedParameterName(c.n, c.k), c.name) << c.n << " " << c.k;
}

}  // namespace
