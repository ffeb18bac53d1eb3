#include "output/plain_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "input/number_parse.h"
#include "support/real_bits.h"

namespace {


// The three layouts and where they switch: whole numbers up to 15 digits,
// fractions with up to 15 digits after the point (no '0' before it), exponents
// otherwise; the sign position and the trailing blank; the 15-digit rounding.
TEST(PlainNumberText, Table) {
  struct Case {
    const char* value;  // read by ParseNumber
    const char* expected;
  };
  const Case cases[] = {
      {"0", "·0·"},
      {"1", "·1·"},
      {"-1", "-1·"},
      {"0.5", "·.5·"},
      {"-0.5", "-.5·"},
      {"123456.789", "·123456.789·"},
      {"1E-9", "·.000000001·"},
      {"-2459000.5", "-2459000.5·"},
      {"0.111262", "·.111262·"},
      {"1E14", "·100000000000000·"},
      {"1E15", "·1E+15·"},
      {"999999999999999", "·999999999999999·"},
      {"999999999999999.5", "·1E+15·"},
      {"123456789012345678", "·1.23456789012346E+17·"},
      {"0.000012345678901", "·.000012345678901·"},
      {"0.0000123456789012", "·1.23456789012E-5·"},
      {"1E-15", "·.000000000000001·"},
      {"1E-16", "·1E-16·"},
      {"-7.25E+20", "-7.25E+20·"},
      {"1E-100", "·1E-100·"},
      {"1E+1000", "·1E+1000·"},
      {"12345.678901234567", "·12345.6789012346·"},
      {"-0", "·0·"},
      // Only the 16th digit decides, halves going to an even 15th digit.
      {"1.000000000000005", "·1·"},
      {"1.000000000000015", "·1.00000000000002·"},
      {"1.00000000000000501", "·1·"},
      {"1.000000000000006", "·1.00000000000001·"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlainNumberText(ParseNumber(c.value)), Blanks(c.expected)) << c.value;
  }
  EXPECT_EQ(PlainNumberText(1.0L / 3.0L), " .333333333333333 ");
  EXPECT_EQ(PlainNumberText(2.0L / 3.0L), " .666666666666667 ");
  EXPECT_EQ(PlainNumberText(std::numeric_limits<Real>::denorm_min()), " 0 ");
  EXPECT_EQ(PlainNumberText(-std::numeric_limits<Real>::denorm_min()), " 0 ");
  EXPECT_EQ(PlainNumberText(std::numeric_limits<Real>::infinity()), " INF ");
  EXPECT_EQ(PlainNumberText(-std::numeric_limits<Real>::infinity()), "-INF ");
  EXPECT_EQ(PlainNumberText(std::numeric_limits<Real>::quiet_NaN()), " NAN ");
}

// Numbers written one after another are separated only by the trailing blank and
// the sign position.
TEST(PlainNumberText, AppendsNextToEachOther) {
  std::string line = "x";
  AppendPlainNumberText(line, 10.0L);
  AppendPlainNumberText(line, 0.5L);
  AppendPlainNumberText(line, -2.0L);
  EXPECT_EQ(line, "x 10  .5 -2 ");
}

TEST(NumberString, DropsTheTrailingBlankOnly) {
  struct Case {
    Real value;
    const char* expected;
  };
  const Case cases[] = {{0.0L, " 0"}, {5.0L, " 5"}, {12.0L, " 12"}, {-3.0L, "-3"}, {1e20L, " 1E+20"}};
  for (const Case& c : cases) EXPECT_EQ(NumberString(c.value), c.expected);
}

TEST(SixDigitCode, FillsToSixDigits) {
  struct Case {
    std::int64_t value;
    const char* expected;
  };
  const Case cases[] = {{0, "000000"},        {42, "000042"},     {9900, "009900"},
                        {990099, "990099"},   {999999, "999999"}, {1234567, "1234567"},
                        {-42, "-000042"},     {INT64_MAX, "9223372036854775807"},
                        {INT64_MIN, "-9223372036854775808"}};
  for (const Case& c : cases) EXPECT_EQ(SixDigitCode(c.value), c.expected) << c.value;
}

// Any encoding of a Real gives a well-formed plain form, and a finite one reads
// back to the value within the 15 digits.
TEST(PlainNumberText, ArbitraryValuesReadBack) {
  std::mt19937_64 rng(2718);
  int checked = 0;
  for (int i = 0; i < 300000; ++i) {
    Real x;
    if (i % 2 == 0) {
      unsigned char bytes[sizeof(Real)] = {};
      const std::uint64_t lo = rng(), hi = rng();
      std::memcpy(bytes, &lo, 8);
      std::memcpy(bytes + 8, &hi, 2);
      std::memcpy(&x, bytes, sizeof bytes);
    } else {
      x = std::ldexp(static_cast<Real>(static_cast<std::int64_t>(rng())), static_cast<int>(rng() % 1400) - 700);
    }
    const std::string text = PlainNumberText(x);
    ASSERT_GE(text.size(), 3u);
    ASSERT_TRUE(text.front() == ' ' || text.front() == '-') << text;
    ASSERT_EQ(text.back(), ' ') << text;
    ASSERT_LE(text.size(), 24u) << text;
    // Reading needs 10^(digits - exponent) to stay within the range of Real.
    if (!std::isfinite(x) || std::fabs(x) < 1e-4900L || std::fabs(x) >= 1e4900L) {
      continue;
    }
    const Real back = ParseNumber(text);
    ASSERT_LE(std::fabs(back - x), 1e-14L * std::fabs(x)) << text;
    ++checked;
  }
  EXPECT_GT(checked, 100000);
}

}  // namespace
