// The export's texts: 21 digits that bring every Real back (by strtold in the C
// locale and by from_chars), 17 that bring every double back, the forms of the
// numbers, the CSV rows and Mercury's names and body lines.
#include "output/export_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/real_bits.h"

namespace {

// Finite Reals of every exponent and the awkward neighbours: random encodings (every
// exponent from the subnormals to the largest), the Reals next to powers of ten
// and to halves between 21-digit decimals, and the ends of the range.
std::vector<Real> HardReals() {
  std::vector<Real> values = {0.0L, -0.0L, 1, -1, 0.1L, 1.0L / 3, 2460000.5L, 2.9591220828411951e-4L,
                              std::numeric_limits<Real>::max(), -std::numeric_limits<Real>::max(),
                              std::numeric_limits<Real>::min(), std::numeric_limits<Real>::denorm_min(),
                              std::numeric_limits<Real>::epsilon()};
  for (int p = -4950; p <= 4932; p += 7) {
    const Real x = std::pow(10.0L, static_cast<Real>(p));
    values.push_back(x);
    values.push_back(std::nextafter(x, 0.0L));
    values.push_back(std::nextafter(x, std::numeric_limits<Real>::infinity()));
  }
  std::mt19937_64 random(24);
  for (int k = 0; k < 200000; ++k) {
    const std::uint64_t significand = random() | (std::uint64_t{1} << 63);  // normal: the integer bit set
    const std::uint16_t exponent_and_sign = static_cast<std::uint16_t>(random());
    unsigned char bytes[16] = {};
    std::memcpy(bytes, &significand, 8);
    std::memcpy(bytes + 8, &exponent_and_sign, 2);
    Real x;
    std::memcpy(&x, bytes, sizeof x);
    // Exponent 0 with the integer bit set is a pseudo-denormal, which no operation
    // makes; all ones is an infinity or a NaN (their words are tested below).
    if ((exponent_and_sign & 0x7FFF) == 0 || (exponent_and_sign & 0x7FFF) == 0x7FFF) continue;
    values.push_back(x);
  }
  for (int k = 0; k < 1000; ++k) {  // subnormals: the integer bit clear, exponent 0
    const std::uint64_t significand = random() >> 1;
    unsigned char bytes[16] = {};
    std::memcpy(bytes, &significand, 8);
    Real x;
    std::memcpy(&x, bytes, sizeof x);
    values.push_back(x);
  }
  return values;
}

// Guards the promise of the CSV files: an 80-bit value written and read back by
// either of the usual readers is the same 80 bits (a precision of 20, or a reader
// given a rounded text, fails here at the first Real two neighbours tell apart).
TEST(ExactNumberText, EveryRealComesBackByStrtoldAndFromChars) {
  int checked = 0;
  for (const Real x : HardReals()) {
    const std::string text = ExactNumberText(x);
    ASSERT_LE(text.size(), kExactNumberRoom) << text;
    char* end = nullptr;
    const Real by_strtold = std::strtold(text.c_str(), &end);  // the tests run in the C locale
    ASSERT_EQ(*end, '\0') << text;
    ASSERT_TRUE(SameBits(by_strtold, x)) << text;
    Real by_from_chars = 0;
    const std::from_chars_result r = std::from_chars(text.data(), text.data() + text.size(), by_from_chars);
    ASSERT_EQ(r.ptr, text.data() + text.size()) << text;
    // GCC 12's from_chars calls a subnormal result out of range (strtold's ERANGE)
    // and leaves the value as it was; strtold above has read it back.
    if (std::fabs(x) < std::numeric_limits<Real>::min() && x != 0) continue;
    ASSERT_TRUE(r.ec == std::errc()) << text;
    ASSERT_TRUE(SameBits(by_from_chars, x)) << text;
    ++checked;
  }
  EXPECT_GT(checked, 200000);
}

// Guards the forms: %g's choice of fixed or exponent form at 21 digits, trailing
// zeros dropped, the sign of zero, the words of the values that are not finite,
// and no locale's decimal comma or grouping.
TEST(ExactNumberText, HasTheFormsOfGeneralNotation) {
  struct Case {
    Real value;
    const char* text;
  };
  const Case kCases[] = {
      {2460000.5L, "2460000.5"},
      {0.5L, "0.5"},
      {-0.0L, "-0"},
      {0.0L, "0"},
      {1e20L, "100000000000000000000"},           // 21 digits: still fixed
      {1e21L, "1e+21"},                           // the exponent form from 10^21 on
      {0x1p-20L, "9.5367431640625e-07"},          // below 10^-4: the exponent form
      {0.0001220703125L, "0.0001220703125"},      // 2^-13, at 10^-4: fixed
      {0.1L, "0.100000000000000000001"},          // the nearest Real of 0.1 is 0.1 + 1.36e-21
      {1.0L / 3, "0.333333333333333333342"},
      {std::numeric_limits<Real>::infinity(), "inf"},
      {-std::numeric_limits<Real>::infinity(), "-inf"},
      {std::numeric_limits<Real>::quiet_NaN(), "nan"},
  };
  for (const Case& c : kCases) EXPECT_EQ(ExactNumberText(c.value), c.text);
}

// Guards Mercury's numbers: the nearest double of the Real, and 17 digits of it,
// which bring that double back (a Real's 21 digits would be read by a double
// reader with a second rounding; 16 digits would not tell neighbouring doubles
// apart).
TEST(MercuryNumberText, EveryDoubleComesBack) {
  for (const Real x : HardReals()) {
    const double d = static_cast<double>(x);
    if (!std::isfinite(d) || (d == 0 && x != 0)) continue;  // beyond the doubles' range
    const std::string text = MercuryNumberText(x);
    char* end = nullptr;
    const double back = std::strtod(text.c_str(), &end);
    ASSERT_EQ(*end, '\0') << text;
    ASSERT_EQ(std::memcmp(&back, &d, sizeof d), 0) << text;
  }
  EXPECT_EQ(MercuryNumberText(2457305.5L), "2457305.5");
  EXPECT_EQ(MercuryNumberText(0.1L), "0.10000000000000001");  // the double 0.1, to 17 digits
  EXPECT_EQ(MercuryNumberText(1e-5L), "1.0000000000000001e-05");
}

// Guards the CSV quoting: a name with a comma, a quote or a line end would move
// every column after it; one without them is written as it is, blanks and all.
TEST(CsvRow, QuotesOnlyTheNamesThatNeedIt) {
  struct Case {
    const char* name;
    const char* row;
  };
  const Case kCases[] = {
      {"kle12      009900", "kle12      009900,9900,0.5,-2\n"},
      {"a,b0      009900", "\"a,b0      009900\",9900,0.5,-2\n"},
      {"a\"b0      009900", "\"a\"\"b0      009900\",9900,0.5,-2\n"},
      {"", ",9900,0.5,-2\n"},
  };
  const Real values[] = {0.5L, -2};
  for (const Case& c : kCases) {
    std::string row;
    AppendCsvRow(row, c.name, 9900, values, 2);
    EXPECT_EQ(row, c.row);
  }
}

// Guards Mercury's names: at most 8 characters, a letter first, one per record
// index, in record order (a name made from fewer digits would repeat).
TEST(MercuryName, IsTheIndexInSevenDigitsAfterAC) {
  struct Case {
    std::int64_t k;
    const char* name;
  };
  const Case kCases[] = {{0, "C0000000"}, {7, "C0000007"}, {12, "C0000012"}, {1234567, "C1234567"},
                         {kMercuryMostBodies - 1, "C9999999"}};
  for (const Case& c : kCases) EXPECT_EQ(MercuryName(c.k), c.name);
  std::string previous;
  for (std::int64_t k = 0; k < 20000; k += 7) {
    const std::string name = MercuryName(k);
    ASSERT_EQ(name.size(), 8u);
    ASSERT_GT(name, previous);
    previous = name;
  }
}

// Guards the body's two lines: the name line with ep= (and the forces only when
// asked), the elements in Mercury's order q e I g n T (I the inclination, g the
// argument of perihelion, n the node: a swap of w and node would still read), then
// the spin 0 0 0.
TEST(MercuryBody, WritesTheCometaryLineInMercurysOrder) {
  MercuryBody body;
  body.q = 1.5L;
  body.e = 0.25L;
  body.i = 10;
  body.w = 20;
  body.node = 30;
  body.tp = 2460001.25L;
  body.a1 = 1e-9L;
  body.a2 = -2e-11L;
  body.a3 = 0;
  std::string text;
  AppendMercuryBody(text, 3, 2460000.5L, body, false);
  EXPECT_EQ(text, " C0000003 ep=2460000.5\n 1.5 0.25 10 20 30 2460001.25 0 0 0\n");
  text.clear();
  AppendMercuryBody(text, 3, 2460000.5L, body, true);
  EXPECT_EQ(text,
            " C0000003 ep=2460000.5 a1=1.0000000000000001e-09 a2=-1.9999999999999999e-11 a3=0\n"
            " 1.5 0.25 10 20 30 2460001.25 0 0 0\n");
}

}  // namespace
