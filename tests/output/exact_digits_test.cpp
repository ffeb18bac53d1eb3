// ExactDigits21 against its plain form, std::to_chars(x, general, 21)
// (WriteExactNumberByLibrary), and DoubleDigits17 against std::to_chars(x,
// general, 17): the same text for every value each takes, and 0 for every value
// it leaves to the library.
#include "output/exact_digits.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "output/export_text.h"

namespace {

std::string Fast(Real x) {
  char text[kExactDigitsRoom];
  return std::string(text, ExactDigits21(text, x));
}

std::string Library(Real x) {
  char text[kExactNumberRoom];
  return std::string(text, WriteExactNumberByLibrary(text, x));
}

Real FromParts(std::uint64_t mantissa, int biased, bool negative) {
  unsigned char bytes[sizeof(Real)] = {};
  std::memcpy(bytes, &mantissa, 8);
  const unsigned se = static_cast<unsigned>(biased) | (negative ? 0x8000u : 0u);
  bytes[8] = static_cast<unsigned char>(se & 0xff);
  bytes[9] = static_cast<unsigned char>(se >> 8);
  Real x;
  std::memcpy(&x, bytes, sizeof x);
  return x;
}

// Whether x's exact decimal expansion has a 5 as its (precision + 1)th
// significant digit and nothing after it: a tie between two texts of `precision`
// digits (21 for a Real; 17 for a double, which a Real holds exactly).
bool IsTie(Real x, std::size_t precision) {
  char text[128];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, x, std::chars_format::scientific, 80);
  const std::string s(text, r.ptr);
  const std::size_t e = s.find('e');
  std::string digits;
  for (std::size_t k = 0; k < e; ++k) {
    if (s[k] >= '0' && s[k] <= '9') digits += s[k];
  }
  if (digits.size() <= precision || digits[precision] != '5') return false;
  return digits.find_first_not_of('0', precision + 1) == std::string::npos;
}

// One value: the fast text is the library's, or the fast path declines (0);
// within [1e-35, 1e21) it never declines a normal value.
void Check(Real x, int& declined) {
  const std::string fast = Fast(x);
  if (fast.empty()) {
    ++declined;
    const Real a = std::fabs(x);
    ASSERT_FALSE(std::isnormal(x) && a > 1e-35L && a < 1e21L) << Library(x);
    return;
  }
  ASSERT_EQ(fast, Library(x));
}

// Guards the tables: every entry recomputed from its decimal digits, each digit
// by hand (5^k from 5^(k-1) by a decimal multiplication, 10^p as "1" and p
// zeros), then the text of 5^k and small integers.
TEST(ExactDigits, PowersOfFiveAndSmallIntegers) {
  // Decimal digits, last first (appended, then turned round).
  const auto decimal = [](unsigned __int128 v) {
    std::string text;
    do {
      text.push_back(static_cast<char>('0' + static_cast<int>(v % 10)));
      v /= 10;
    } while (v != 0);
    return std::string(text.rbegin(), text.rend());
  };
  std::string five = "1";  // 5^k in decimal, last digit first, multiplied digit by digit
  for (std::size_t k = 0; k < kExactDigitsPow5.size(); ++k) {
    EXPECT_EQ(decimal(kExactDigitsPow5[k]), std::string(five.rbegin(), five.rend())) << k;
    std::string times;
    int carry = 0;
    for (const char digit : five) {
      const int v = (digit - '0') * 5 + carry;
      times.push_back(static_cast<char>('0' + v % 10));
      carry = v / 10;
    }
    if (carry != 0) times.push_back(static_cast<char>('0' + carry));
    five = times;
  }
  for (std::size_t p = 0; p < kExactDigitsPow10.size(); ++p) {
    std::string power(p + 1, '0');  // "1" and p zeros (not "1" + ...: GCC 12 warns, wrongly, -Wrestrict)
    power[0] = '1';
    EXPECT_EQ(decimal(kExactDigitsPow10[p]), power) << p;
  }
  int declined = 0;
  Real power = 1;
  for (int k = 0; k <= 27; ++k, power *= 5) Check(power, declined);
  for (std::int64_t n = -5000; n <= 5000; ++n) Check(static_cast<Real>(n), declined);
  EXPECT_EQ(declined, 0);
}

// Guards the digits, the rounding and the forms: random mantissas at every
// binary exponent of the fast path's range and beyond it on both sides; the
// neighbours of every power of ten (the carry to 10^21, the change of form at
// 1e-4 and 1e21, D estimated one off); values of the records (states, elements,
// forces); exact ties, which must go to even as the library's do; 0 and -0.
TEST(ExactDigits, TheLibrarysTextForEveryValue) {
  std::mt19937_64 rng(20270105);
  int declined = 0;
  // Every binary exponent from 2^-130 to 2^75, 3000 random mantissas each, signs mixed.
  for (int binary = -130; binary <= 75; ++binary) {
    for (int j = 0; j < 3000; ++j) {
      const std::uint64_t m = rng() | (std::uint64_t{1} << 63);
      Check(FromParts(m, binary + 16383, (j & 1) != 0), declined);
    }
  }
  // Around each power of ten: the 200 Reals on either side.
  for (int p = -40; p <= 22; ++p) {
    Real x = std::pow(10.0L, static_cast<Real>(p));
    for (int j = 0; j < 200; ++j) x = std::nextafter(x, Real(0));
    for (int j = 0; j < 400; ++j, x = std::nextafter(x, std::numeric_limits<Real>::infinity())) {
      Check(x, declined);
      Check(-x, declined);
    }
  }
  // Values as records hold them, and as the export's other writers do: states in
  // km and km/s (--units km), MJD (--time mjd), a state covariance's entries in
  // au and in km.
  std::uniform_real_distribution<double> unit(0, 1);
  for (int j = 0; j < 200000; ++j) {
    const Real u = static_cast<Real>(unit(rng)) + static_cast<Real>(unit(rng)) * 1e-17L;
    for (const Real x : {u * 10, u * 0.03L - 0.015L, 2459000.5L + u * 1000, u * 360, u * 1e-9L, -u * 1e-12L,
                         u * 6e9L - 3e9L, u * 120 - 60, 59000 + u * 1000, u * 1e-18L - 0.5e-18L, u * 1e-31L,
                         u * 1e3L}) {
      Check(x, declined);
    }
  }
  // Ties: i 2^-j has an exact expansion of j digits after the point; those with
  // 22 significant digits ending in 5 are ties between two texts.
  int ties = 0;
  for (int j = 1; j <= 90; ++j) {
    for (int n = 0; n < 4000; ++n) {
      const std::uint64_t i = (rng() >> (rng() % 60)) | 1;
      const Real x = std::ldexp(static_cast<Real>(i), -j);
      if (IsTie(x, 21)) ++ties;
      Check(x, declined);
    }
  }
  EXPECT_GT(ties, 100);
  for (const Real x : {Real(0), -Real(0)}) EXPECT_EQ(Fast(x), Library(x));
  // What it leaves to the library: infinities, NaN, subnormals, the largest and
  // smallest magnitudes.
  const Real left[] = {std::numeric_limits<Real>::infinity(), -std::numeric_limits<Real>::infinity(),
                       std::numeric_limits<Real>::quiet_NaN(), std::numeric_limits<Real>::denorm_min(),
                       std::numeric_limits<Real>::max(), std::numeric_limits<Real>::min(), 1e21L, 1e-36L};
  for (const Real x : left) EXPECT_EQ(Fast(x), "") << Library(x);
  EXPECT_GT(declined, 0);
}

std::string FastDouble(double x) {
  char text[kExactDigitsRoom];
  return std::string(text, DoubleDigits17(text, x));
}

std::string LibraryDouble(double x) {
  char text[64];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, x, std::chars_format::general, 17);
  return std::string(text, r.ptr);
}

void CheckDouble(double x, int& declined) {
  const std::string fast = FastDouble(x);
  if (fast.empty()) {
    ++declined;
    const double a = std::fabs(x);
    ASSERT_FALSE(std::isnormal(x) && a > 1e-39 && a < 1e17) << LibraryDouble(x);
    return;
  }
  ASSERT_EQ(fast, LibraryDouble(x));
}

// Guards Mercury's doubles the same way: random doubles at every binary
// exponent in the range and beyond, the neighbours of the powers of ten, the
// elements' values, exact ties (an 18th digit 5 and nothing after), 0 and -0,
// and what is left to the library.
TEST(ExactDigits, TheLibrarysTextForEveryDouble) {
  std::mt19937_64 rng(17);
  int declined = 0;
  for (int binary = -140; binary <= 62; ++binary) {
    for (int j = 0; j < 3000; ++j) {
      const double x = std::ldexp(1.0 + static_cast<double>(rng() >> 12) * 0x1p-52, binary);
      CheckDouble((j & 1) != 0 ? -x : x, declined);
    }
  }
  for (int p = -42; p <= 18; ++p) {
    double x = std::pow(10.0, p);
    for (int j = 0; j < 200; ++j) x = std::nextafter(x, 0.0);
    for (int j = 0; j < 400; ++j, x = std::nextafter(x, std::numeric_limits<double>::infinity())) {
      CheckDouble(x, declined);
      CheckDouble(-x, declined);
    }
  }
  std::uniform_real_distribution<double> unit(0, 1);
  for (int j = 0; j < 200000; ++j) {
    const double u = unit(rng);
    // The elements (the cometary style), the states (the Cartesian style), the
    // epochs of big.in and param.in.
    for (const double x : {u * 3, u, u * 180, u * 360, 2459000.5 + u * 1000, u * 1e-9, -u * 1e-11, u * 70 - 35,
                           u * 0.06 - 0.03, 2479000.5 + u * 1000}) {
      CheckDouble(x, declined);
    }
  }
  int ties = 0;
  for (int j = 1; j <= 80; ++j) {
    for (int n = 0; n < 4000; ++n) {
      const std::uint64_t i = ((rng() >> 11) >> (rng() % 50)) | 1;
      const double x = std::ldexp(static_cast<double>(i), -j);
      if (IsTie(x, 17)) ++ties;
      CheckDouble(x, declined);
    }
  }
  EXPECT_GT(ties, 100);
  EXPECT_EQ(FastDouble(0.0), "0");
  EXPECT_EQ(FastDouble(-0.0), "-0");
  const double left[] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(), 1e17, 1e-40};
  for (const double x : left) EXPECT_EQ(FastDouble(x), "") << LibraryDouble(x);
  EXPECT_GT(declined, 0);
}

}  // namespace
