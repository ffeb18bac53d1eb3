// IsFiniteAsReal: the bound of the import's values, read with every digit. A
// value beyond the largest 80-bit number (about 1.18973E+4932) makes no orbit; one
// below the smallest reads as 0 and is finite. Rows on both sides of both ends,
// and signs, points and exponents that move the leading digit.
#include "import/decimal_text.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* text;
  bool finite;
};

const Case kCases[] = {
    {"123.456", true},
    {"1e99999", false},
    {"1.5e99999", false},
    {"+1e99999", false},
    {"-2E4932", false},
    {"1.2E4932", false},
    {"1.18973149535723176e4932", true},   // just below the largest Real
    {"1.18973149535723177e4932", false},  // beyond it by more than half a unit
    {"100000e4927", true},                // 1E4932
    {"1000000e4927", false},              // 1E4933
    {".000001e4938", true},               // 1E4932 again, the point before zeros
    {"0.0000001e4940", false},            // 1E4933, the point before zeros
    {"1e-99999", true},                   // reads as 0
    {"-1e-99999", true},
    {"1e-4951", true},                    // a subnormal
    {"0e99999", true},                    // 0, whatever the exponent
    {"000.000e99999", true},
};

TEST(DecimalText, FiniteAsRealAtBothEnds) {
  for (const Case& c : kCases) EXPECT_EQ(IsFiniteAsReal(c.text), c.finite) << c.text;
}

}  // namespace
