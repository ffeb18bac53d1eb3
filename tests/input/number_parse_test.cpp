#include "input/number_parse.h"

#include <gtest/gtest.h>

#include "support/real_bits.h"

#include <cmath>
#include <cstring>
#include <vector>
#include <string>

namespace {


struct Case {
  const char* text;
  Real expected;
};

// The number rules: separators, signs, points, exponents, significant digits.
TEST(ParseNumber, DecimalRules) {
  const Case cases[] = {
      {"\t   12.5", 12.5L},
      {"\r12.5", 0.0L},  // a CR is not passed over
      {"\n\n7", 7.0L},
      {"1.5D3", 1500.0L},
      {"1.5e3", 1500.0L},
      {".5", 0.5L},
      {"5.", 5.0L},
      {"-.25E-2", -25.0L / 10000.0L},
      {"1E", 1.0L},
      {"1E+", 1.0L},
      {"12.34.56", 1234.0L / 100.0L},
      {"1,5", 1.0L},
      {"- 5", -0.0L},
      {"E5", 0.0L},
      {".", 0.0L},
      {"", 0.0L},
      {"-", -0.0L},
      {"-0", -0.0L},
      {"+0.000", 0.0L},
      {"0.00123", 123.0L / 100000.0L},
      {"100.5", 1005.0L / 10.0L},
      {"007", 7.0L},
      {"1E00005", 100000.0L},  // the exponent's value stops at 9999, not its digit count
      {"1E4932", 0x1p127L},
      {"-1E4932", -0x1p127L},
      {"1E99999", 0x1p127L},
      {"1E-99999", 0.0L},
      {"1E-4933", 0.0L},  // through the infinite power of ten
      {"2.5x", 2.5L},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(SameBits(ParseNumber(c.text), c.expected)) << "text \"" << c.text << "\"";
  }
}

// Digits after the 18th are dropped, not rounded, and the scaling is one rounded
// operation on the 18-digit integer.
TEST(ParseNumber, EighteenDigitsThenOneScaling) {
  EXPECT_TRUE(SameBits(ParseNumber("1234567890123456789012"), 123456789012345678.0L * 10000.0L));
  EXPECT_TRUE(SameBits(ParseNumber("0.1234567890123456789"), 123456789012345678.0L / 1e18L));
  EXPECT_TRUE(SameBits(ParseNumber("9999999999999999999"), 999999999999999999.0L * 10.0L));
  // 1E4931 reads normally: 1 * 10^4931.
  Real big = ParseNumber("1E4931");
  EXPECT_TRUE(std::isfinite(big));
  EXPECT_GT(big, 0x1p16380L);
  EXPECT_LT(big, 0x1p16382L);
}

// '&' radix integers and their suffix rules.
TEST(ParseNumber, RadixIntegers) {
  const Case cases[] = {
      {"&HFF", 255.0L},         {"&HFFFF", -1.0L},       {"&H0FFFF", 65535.0L},
      {"&HFFFF&", 65535.0L},    {"&17", 15.0L},          {"&B101", 5.0L},
      {"&HG", 0.0L},            {"&", 0.0L},             {"&O17", 15.0L},
      {"&Q17", 15.0L},          {"&H8000", -32768.0L},   {"&HFFFFFFFF", -1.0L},
      {"&HFFFFFFFF&", -1.0L},   {"&HFFFFFFFF&&", 4294967295.0L},
      {"&HFFFF?", 65535.0L},    {"&HFFFFFFFFFFFFFFFF", -1.0L},
      {"&HFFFFFFFFFFFFFFFF?", 0.0L}, {"&H10000000000000000", 0.0L},
      {"&H00000000000000000001", 1.0L}, {"  &hff", 255.0L},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(SameBits(ParseNumber(c.text), c.expected)) << "text \"" << c.text << "\"";
  }
}

// Field separation: blanks, commas, CR LF; TAB and LF inside a field are passed over.
TEST(ReadNumberField, SeparatorsAndEmptyFields) {
  struct FieldCase {
    std::string bytes;
    std::vector<Real> expected;  // successive reads
  };
  const FieldCase cases[] = {
      {"1 2,3\r\n\r\n4", {1, 2, 3, 0, 4, 0, 0}},
      {"1\t2", {12, 0}},
      {"1,,2", {1, 0, 2}},
      {"  1 , 2", {1, 2}},
      {"5\x1a" "7", {5, 0, 0}},
      {"\x1a" "7", {0, 0}},
      {"1\r2", {1, 2}},
      {"\n1", {1}},
  };
  for (const FieldCase& c : cases) {
    ByteReader in{std::string_view(c.bytes)};
    for (std::size_t k = 0; k < c.expected.size(); ++k) {
      EXPECT_TRUE(SameBits(ReadNumberField(in), c.expected[k])) << "read " << k << " of " << c.bytes;
    }
  }
}

// A field of 300 digits is two numbers: its first 255 bytes, then the rest.
TEST(ReadNumberField, LongFieldSplitsAt255) {
  std::string digits = "1" + std::string(254, '0') + "2" + std::string(44, '0');
  ByteReader in{std::string_view(digits)};
  EXPECT_TRUE(SameBits(ReadNumberField(in), ParseNumber(digits.substr(0, 255))));
  EXPECT_TRUE(SameBits(ReadNumberField(in), ParseNumber(digits.substr(255))));
  EXPECT_TRUE(SameBits(ReadNumberField(in), 0.0L));
}

// FeedText is Feed byte by byte: the same value (every bit), digits, last-digit
// exponent and range for texts of every kind the scanner knows (signs, points,
// exponents of E, e, D and d, more than 18 digits, leading zeros, blanks, radix
// forms, stray bytes), random over that alphabet and the clone file's own forms.
// Guards the digit runs of FeedText leaving a state other than Feed would.
TEST(NumberParse, FeedTextIsFeedByteByByte) {
  const std::string alphabet = "0123456789000.+-eEdD &Hh%?x\t\n";
  unsigned state = 12345;
  const auto next = [&] {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  std::vector<std::string> texts = {" 1.24326536561797254E+00", "-6.17869512649144060E-11", "  0.00000000000000000E+00",
                                    "2.45724758865824192E+06", "12345678901234567890123.5e-3", "&HFFFF", "1e99999"};
  for (int k = 0; k < 200000; ++k) {
    std::string text;
    const unsigned length = next() % 30;
    for (unsigned j = 0; j < length; ++j) text += alphabet[next() % alphabet.size()];
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    NumberScanner by_byte;
    bool more = true;
    for (const char c : text) {
      if (!(more = by_byte.Feed(static_cast<unsigned char>(c)))) break;
    }
    NumberScanner by_text;
    EXPECT_EQ(by_text.FeedText(text), more) << text;
    ASSERT_TRUE(SameBits(by_text.Finish(), by_byte.Finish())) << text;
    ASSERT_TRUE(SameBits(ParseNumber(text), by_byte.Finish())) << text;
    ASSERT_EQ(by_text.HeldDigits(), by_byte.HeldDigits()) << text;
    ASSERT_EQ(by_text.LastDigitExponent(), by_byte.LastDigitExponent()) << text;
    ASSERT_EQ(by_text.OutOfRange(), by_byte.OutOfRange()) << text;
  }
}

}  // namespace
