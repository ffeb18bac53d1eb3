// IsFiniteAsReal: the bound of the import's values, read with every digit. A
// value beyond the largest 80-bit number (about 1.18973E+4932) makes no orbit; one
// below the smallest reads as 0 and is finite. Rows on both sides of both ends,
// and signs, points and exponents that move the leading digit.
#include "import/decimal_text.h"

#include <charconv>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "input/number_parse.h"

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

namespace {

// The exact decimal expansion of a Real (to_chars writes it whole at this precision).
std::string ExactText(Real x) {
  std::string text(12000, '\0');
  const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), x, std::chars_format::scientific, 11900);
  EXPECT_EQ(error, std::errc());
  text.resize(static_cast<std::size_t>(end - text.data()));
  return text;
}

std::string Negated(const std::string& text) { return text[0] == '-' ? text.substr(1) : "-" + text; }

// The text one unit of its 18th significant digit away (step +1 or -1).
std::string Neighbour(const std::string& text, int step) {
  DecimalParts parts;
  EXPECT_TRUE(SplitDecimal(text, parts)) << text;
  const long long last = parts.exponent + static_cast<long long>(parts.digits.size()) - 18;
  std::string neighbour;
  EXPECT_TRUE(DecimalSum(text, std::string(step < 0 ? "-" : "") + "1E" + std::to_string(last), neighbour));
  return neighbour;
}

// ReadableText: the input stage reads the text back as the Real itself where 18
// digits can say it, else as near as any 18-digit text. Rows: values of few digits,
// thirds (18 digits cannot hold them), a Julian date of 19 significant digits, the
// ends of the range where the parser's powers of ten are rounded. Guards: too few
// digits written, the correctly rounded 18 digits taken where the parser reads a
// neighbour nearer, a text the input stage cannot read (a locale's comma, an 'e').
TEST(DecimalText, ReadableTextReadsBackNearest) {
  const Real kValues[] = {0.5L,        -7.25L,       2461000.5L, 1.0L / 3,          -2.0L / 3 * 1e-300L,
                          1e25L / 3,   2460636.892876178733781462L, 0.0002959122082855911025L,
                          1.1e4931L / 3, 3.3e-4931L,  6.02214076e23L, 1e-5L / 7,       123456789012345678.0L};
  for (const Real x : kValues) {
    const std::string text = ReadableText(x);
    SCOPED_TRACE(text);
    EXPECT_LE(SignificantDigits(text), 18);
    EXPECT_EQ(text.find_first_of(",e"), std::string::npos);
    const Real read = ParseNumber(text);
    if (read == x) continue;
    for (int step : {-1, 1}) EXPECT_GE(std::fabs(ParseNumber(Neighbour(text, step)) - x), std::fabs(read - x)) << step;
  }
  EXPECT_EQ(ReadableText(0.5L), "0.5");
  EXPECT_EQ(ReadableText(2461000.5L), "2461000.5");
  EXPECT_EQ(ReadableText(-0.0L), "0");
  EXPECT_EQ(ReadableText(1.5e-20L), "1.5E-20");
}

// Exact decimal arithmetic on texts. Guards a lost carry or borrow, a sign, a point
// out of place, a trailing zero left (the epoch's 13 columns count them).
TEST(DecimalText, ExactSumsScalesAndRoundings) {
  struct Sum {
    const char* a;
    const char* b;
    const char* sum;
  };
  const Sum kSums[] = {
      {"61000.000000000", "2400000.5", "2461000.5"},
      {"59926.57152603", "2400000.5", "2459927.07152603"},
      {"-0.5", "0.25", "-0.25"},
      {"1E3", "-1000", "0"},
      {"2459800.5", "-2459927.07152603", "-126.57152603"},
      {"1", "-9.9995E-01", "0.00005"},
      {"1.5e-20", "1", "1.000000000000000000015"},
      {"999.99", "0.01", "1000"},
  };
  for (const Sum& c : kSums) {
    std::string sum;
    EXPECT_TRUE(DecimalSum(c.a, c.b, sum)) << c.a << " + " << c.b;
    EXPECT_EQ(sum, c.sum) << c.a << " + " << c.b;
  }
  std::string scaled;
  EXPECT_TRUE(ScaledByPowerOfTen("-2.90010329254113E-04", -10, scaled));
  EXPECT_EQ(scaled, "-2.90010329254113E-14");
  EXPECT_TRUE(ScaledByPowerOfTen(".5", -10, scaled));
  EXPECT_EQ(scaled, "5E-11");
  EXPECT_FALSE(ScaledByPowerOfTen("1.5x", -10, scaled));

  struct Rounding {
    const char* text;
    const char* rounded;  // to 5 characters; nullptr: none fits
  };
  const Rounding kRoundings[] = {{"24.047", "24.05"}, {"9.9996", "10.00"}, {"99.996", "100.0"}, {"-9.9996", "-10.0"},
                                 {"19.7", "19.7"},    {"5.12345", "5.123"}, {"123456", nullptr}, {"1.5E1", "1.5E1"},
                                 {"1.5E+1", nullptr}};
  for (const Rounding& c : kRoundings) {
    const std::optional<std::string> rounded = RoundedToWidth(c.text, 5);
    EXPECT_EQ(rounded.has_value(), c.rounded != nullptr) << c.text;
    if (rounded && c.rounded) {
      EXPECT_EQ(*rounded, c.rounded) << c.text;
    }
  }
}

// RealPair carries a text to about 128 bits: hi + lo is the text to 2^-120 of it.
// Guards a lo of the wrong sign or scale (the covariance's cancellation needs it).
TEST(DecimalText, RealPairHoldsTheTextTo128Bits) {
  for (const char* text : {"0.1", "-6.761349023292995E-11", "1.968858651494249E-07", "2459927.07152603",
                           "3.3333333333333333333333333333333333E-100"}) {
    SCOPED_TRACE(text);
    Real hi = 0, lo = 0;
    RealPair(text, hi, lo);
    std::string sum, error;
    ASSERT_TRUE(DecimalSum(ExactText(hi), lo == 0 ? "0" : ExactText(lo), sum));
    ASSERT_TRUE(DecimalSum(sum, Negated(text), error));
    DecimalParts parts;
    ASSERT_TRUE(SplitDecimal(error, parts));
    if (parts.digits.empty()) continue;  // exact
    DecimalParts value;
    ASSERT_TRUE(SplitDecimal(text, value));
    const long long error_power = parts.exponent + static_cast<long long>(parts.digits.size());
    const long long value_power = value.exponent + static_cast<long long>(value.digits.size());
    EXPECT_LE(error_power - value_power, -36) << error;  // below 10^-36 of the value: 2^-120
  }
}

}  // namespace
