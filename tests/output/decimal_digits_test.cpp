#include "output/decimal_digits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/power_of_ten.h"
#include "input/number_parse.h"
#include "support/big_unsigned.h"

namespace {

std::string Digits(const DigitRecord& d) { return std::string(d.digits, static_cast<std::size_t>(d.count)); }

struct DigitCase {
  const char* value;  // read by ParseNumber
  int n;
  const char* digits;
  int exponent;
  bool negative;
};

// The digit record: exponent, sign, and the rounding on the single digit after
// the n-th (halves to the even neighbour, later digits ignored, carries out of d1).
TEST(DecimalDigits, Records) {
  const DigitCase cases[] = {
      {"1", 19, "1000000000000000000", 1, false},
      {"-1", 19, "1000000000000000000", 1, true},
      {"0.5", 19, "5000000000000000000", 0, false},
      {"123456.789", 19, "1234567890000000000", 6, false},
      {"1E-9", 19, "1000000000000000000", -8, false},
      {"15.135", 19, "1513500000000000000", 2, false},
      {"-7.25E+20", 15, "725000000000000", 21, true},
      // The 16th digit alone decides with n = 15.
      {"1.000000000000005", 15, "100000000000000", 1, false},
      {"1.000000000000015", 15, "100000000000002", 1, false},
      {"1.00000000000000501", 15, "100000000000000", 1, false},
      {"1.000000000000006", 15, "100000000000001", 1, false},
      // A carry out of d1 gives '1' and zeros and raises E.
      {"999999999999999.5", 15, "100000000000000", 16, false},
      {"9.96", 2, "10", 2, false},
      {"9.94", 2, "99", 1, false},
      {"25", 1, "2", 2, false},
      {"35", 1, "4", 2, false},
      // With n = 18 and 19 the digits of N stand unrounded.
      {"0.123456789012345678", 18, "123456789012345678", 0, false},
      {"0.123456789012345678", 17, "12345678901234568", 0, false},
      // Out-of-range counts are taken as 1 and 19.
      {"123", 0, "1", 3, false},
      {"123", 40, "1230000000000000000", 3, false},
  };
  for (const DigitCase& c : cases) {
    const DigitRecord d = DecimalDigits(ParseNumber(c.value), c.n);
    EXPECT_EQ(d.kind, DigitKind::kFinite) << c.value;
    EXPECT_EQ(Digits(d), c.digits) << c.value << " n=" << c.n;
    EXPECT_EQ(d.exponent, c.exponent) << c.value << " n=" << c.n;
    EXPECT_EQ(d.negative, c.negative) << c.value;
  }
}

// From 10 to 16 the estimate k is one low: s = x * 10^17 reaches 10^18 and is
// divided by ten, and N is that quotient rounded, halves to even.
TEST(DecimalDigits, DivisionByTenRoundsHalvesToEven) {
  struct Case {
    std::uint64_t scaled;  // x = scaled / 10^17, so s = scaled
    const char* digits;
  };
  const Case cases[] = {
      {1000000000000000015ull, "1000000000000000020"},
      {1000000000000000025ull, "1000000000000000020"},
      {1000000000000000035ull, "1000000000000000040"},
      {1000000000000000036ull, "1000000000000000040"},
      {1500000000000000004ull, "1500000000000000000"},
  };
  for (const Case& c : cases) {
    const Real x = static_cast<Real>(c.scaled) / 1e17L;
    const DigitRecord d = DecimalDigits(x, 19);
    EXPECT_EQ(Digits(d), c.digits) << c.scaled;
    EXPECT_EQ(d.exponent, 2) << c.scaled;
  }
}

// Zeros of both signs and subnormal values: n '0' digits, E = 1, not negative.
// Infinities and NaNs are marked, never converted to integers.
TEST(DecimalDigits, ZeroSubnormalAndNonFinite) {
  const Real zeros[] = {0.0L, -0.0L, std::numeric_limits<Real>::denorm_min(),
                        -std::numeric_limits<Real>::denorm_min(), std::numeric_limits<Real>::min() / 2};
  for (Real z : zeros) {
    const DigitRecord d = DecimalDigits(z, 19);
    EXPECT_EQ(Digits(d), "0000000000000000000");
    EXPECT_EQ(d.exponent, 1);
    EXPECT_FALSE(d.negative);
    EXPECT_EQ(d.kind, DigitKind::kFinite);
  }
  const Real inf = std::numeric_limits<Real>::infinity();
  EXPECT_EQ(DecimalDigits(inf, 19).kind, DigitKind::kInfinity);
  EXPECT_FALSE(DecimalDigits(inf, 19).negative);
  EXPECT_EQ(DecimalDigits(-inf, 15).kind, DigitKind::kInfinity);
  EXPECT_TRUE(DecimalDigits(-inf, 15).negative);
  EXPECT_EQ(DecimalDigits(std::numeric_limits<Real>::quiet_NaN(), 19).kind, DigitKind::kNaN);
  EXPECT_EQ(DecimalDigits(-std::numeric_limits<Real>::quiet_NaN(), 19).kind, DigitKind::kNaN);

  // An unnormal (exponent field set, integer bit clear) is no valid number.
  Real unnormal;
  unsigned char bytes[sizeof(Real)] = {};
  bytes[7] = 0x40;  // significand 0x4000..., integer bit clear
  bytes[8] = 0xff;
  bytes[9] = 0x3f;
  std::memcpy(&unnormal, bytes, sizeof bytes);
  EXPECT_EQ(DecimalDigits(unnormal, 19).kind, DigitKind::kNaN);
}

// The smallest and largest normal values still give a full digit string.
TEST(DecimalDigits, RangeEnds) {
  const DigitRecord max = DecimalDigits(std::numeric_limits<Real>::max(), 19);
  EXPECT_EQ(Digits(max).substr(0, 5), "11897");
  EXPECT_EQ(max.exponent, 4933);
  const DigitRecord min = DecimalDigits(std::numeric_limits<Real>::min(), 19);
  EXPECT_EQ(Digits(min).substr(0, 5), "33621");
  EXPECT_EQ(min.exponent, -4931);
  EXPECT_EQ(DecimalDigits(-std::numeric_limits<Real>::max(), 19).negative, true);
}

// Every power of the integer table is ten times the one before it, from 1: a
// mistyped digit or a missing entry would shift every rounding that uses it.
TEST(DecimalDigits, IntegerPowersOfTenAreExact) {
  std::uint64_t p = 1;
  for (int q = 0; q < 20; ++q) {
    EXPECT_EQ(kUint64PowersOfTen[q], p) << "10^" << q;
    if (q < 19) p *= 10;
  }
}

// Every pair of the two-digit table is the two digits of its index, '0' in front
// of the first ten: a shifted or mistyped pair would show in the exponents and codes.
TEST(DecimalDigits, TwoDigitTableHoldsEachIndex) {
  EXPECT_EQ(kTwoDigits[200], '\0');
  for (int k = 0; k < 100; ++k) {
    char expected[3];
    std::snprintf(expected, sizeof expected, "%02d", k);
    EXPECT_EQ(std::string(kTwoDigits + 2 * k, 2), expected) << k;
  }
}

// The table of powers the integer digit generation multiplies by holds, for every
// q = 0 .. kDigitPowers, the 64-bit significand and the binary exponent of
// ScaleByPowerOfTen(1, q), the power the Real steps scale by.
TEST(DecimalDigits, DigitPowersAreThoseOfScaleByPowerOfTen) {
  const DigitPowerTable& table = kDigitPowerTable;
  volatile int zero = 0;  // read at run time: the powers below come from the x87, not the compiler
  for (int q = 0; q <= kDigitPowers; ++q) {
    const Real p = ScaleByPowerOfTen(1.0L, q + zero);
    int exponent = 0;
    const Real fraction = std::frexp(p, &exponent);  // p = fraction * 2^exponent, 1/2 <= fraction < 1
    const std::uint64_t significand = static_cast<std::uint64_t>(std::ldexp(fraction, 64));  // exact
    ASSERT_EQ(table.significand[q], significand) << "q = " << q;
    ASSERT_EQ(table.exponent[q], exponent - 1) << "q = " << q;
  }
}

// The exact 18-digit comparison of one value, by big-integer arithmetic.
struct Comparison {
  bool eighteen_digits = false;  // N from 10^17 to 10^18 - 1, 19th digit '0'
  bool within_one = false;       // |N - V| <= 1
  bool within_twenty = false;    // |N - V| <= 20
  bool exactly_rounded = false;  // |N - V| <= 1/2
};

class ExactCheck {
 public:
  ExactCheck() : pow10_(test_big::PowersOfTen(5000)) {}

  Comparison Check(Real x) const {
    Comparison c;
    const DigitRecord d = DecimalDigits(x, 19);
    std::uint64_t n = 0;
    for (int i = 0; i < 18; ++i) n = n * 10 + static_cast<std::uint64_t>(d.digits[i] - '0');
    c.eighteen_digits = d.kind == DigitKind::kFinite && d.digits[0] != '0' && d.digits[18] == '0';
    if (!c.eighteen_digits) return c;
    int ex = 0;
    const Real f = std::frexp(std::fabs(x), &ex);  // |x| = f * 2^ex, 0.5 <= f < 1
    const auto m = static_cast<std::uint64_t>(std::ldexp(f, 64));
    const int e2 = ex - 64;
    const int q = 18 - d.exponent;  // V = |x| * 10^q should be about N
    const test_big::ExactScaled v = test_big::Scaled(m, e2, q, pow10_);
    c.within_one = test_big::CompareTimes(n - 1, 1, v) <= 0 && test_big::CompareTimes(n + 1, 1, v) >= 0;
    c.within_twenty =
        test_big::CompareTimes(n - 20, 1, v) <= 0 && test_big::CompareTimes(n + 20, 1, v) >= 0;
    c.exactly_rounded =
        test_big::CompareTimes(2 * n - 1, 2, v) <= 0 && test_big::CompareTimes(2 * n + 1, 2, v) >= 0;
    return c;
  }

 private:
  std::vector<test_big::BigUnsigned> pow10_;
};

// Random 80-bit values spread evenly over the binary exponents of 10^-200..10^200.
Real RandomValue(std::mt19937_64& rng) {
  std::uniform_int_distribution<int> exponent(-664, 663);  // 2^-664 > 10^-200, 2^664 < 10^200
  const std::uint64_t m = rng() | (std::uint64_t{1} << 63);
  const Real x = std::ldexp(static_cast<Real>(m), exponent(rng) - 63);
  return (rng() & 1) ? -x : x;
}

// N of the digit generation lies within one unit of the exact 18-digit scaled
// value for every value from 10^-200 to 10^200, and it is not the exactly rounded
// one for a small share of values (an exact conversion would be a different format).
TEST(DecimalDigits, AgreesWithExactDecimalToOneUnit) {
  const ExactCheck exact;
  std::mt19937_64 rng(20240611);
  long long checked = 0;
  long long random_count = 0;
  long long random_not_rounded = 0;
  long long failures = 0;
  auto check = [&](Real x, bool is_random) {
    const Comparison c = exact.Check(x);
    ++checked;
    if (!c.eighteen_digits || !c.within_one) {
      if (++failures <= 10) {
        ADD_FAILURE() << "x = " << static_cast<double>(x) << " 18 digits: " << c.eighteen_digits
                      << " within one unit: " << c.within_one;
      }
    }
    if (is_random) {
      ++random_count;
      if (!c.exactly_rounded) ++random_not_rounded;
    }
  };

  for (int i = 0; i < 900000; ++i) check(RandomValue(rng), true);

  // Near the powers of ten, where k and the division by ten change.
  for (int j = -199; j <= 199; ++j) {
    Real p = ScaleByPowerOfTen(1.0L, j);
    Real up = p, down = p;
    for (int u = 0; u < 40; ++u) {
      check(up, false);
      check(down, false);
      up = std::nextafter(up, std::numeric_limits<Real>::infinity());
      down = std::nextafter(down, 0.0L);
    }
  }

  // Near the halves between two 18-digit integers.
  std::uniform_int_distribution<std::uint64_t> eighteen(100000000000000000ull, 999999999999999999ull);
  std::uniform_int_distribution<int> power(-199, 180);
  for (int i = 0; i < 40000; ++i) {
    const Real half = static_cast<Real>(eighteen(rng) * 10 + 5);  // 19 digits, exact
    Real x = ScaleByPowerOfTen(half, power(rng));
    for (int u = 0; u < 3; ++u) {
      check(x, false);
      x = std::nextafter(x, std::numeric_limits<Real>::infinity());
    }
  }

  EXPECT_EQ(failures, 0);
  EXPECT_GE(checked, 1000000);
  const double share = static_cast<double>(random_not_rounded) / static_cast<double>(random_count);
  std::printf("18th digit not exactly rounded: %lld of %lld random values (%.3f%%)\n", random_not_rounded,
              random_count, 100.0 * share);
  EXPECT_GT(share, 0.001);
  EXPECT_LT(share, 0.10);
}

// Over the whole range of Real (beyond 10^+-200 N is renormalised to 18 digits)
// the digit string stays full and close to the exact value: one unit of the
// 17th digit, when a 17-digit N had a '0' appended.
TEST(DecimalDigits, WholeRangeStaysCloseToExact) {
  const ExactCheck exact;
  std::mt19937_64 rng(77);
  std::uniform_int_distribution<int> exponent(-16382, 16383);
  int failures = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t m = rng() | (std::uint64_t{1} << 63);
    const Real x = std::ldexp(static_cast<Real>(m), exponent(rng) - 63);
    const Comparison c = exact.Check(x);
    if ((!c.eighteen_digits || !c.within_twenty) && ++failures <= 10) {
      ADD_FAILURE() << "x = 2^" << std::ilogb(x) << " 18 digits: " << c.eighteen_digits;
    }
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace

namespace {

// The sixteen digits of an integer, in SSE2 lanes, against printf's: every place
// where a 4-digit group, a pair or a digit turns over (all nines, and one more),
// the ends, and seeded random values of every length.
TEST(SixteenDigits, SameAsPrintf) {
  std::vector<std::uint64_t> rows = {0, 1, 9999999999999999ull};
  for (int p = 0; p < 16; ++p) {
    const std::uint64_t power = kUint64PowersOfTen[p];
    for (std::uint64_t v : {power - 1, power, power + 1, 9 * power, 10 * power - 1}) {
      if (v < kUint64PowersOfTen[16]) rows.push_back(v);
    }
  }
  std::mt19937_64 rng(16);
  for (int k = 0; k < 400000; ++k) rows.push_back(rng() % kUint64PowersOfTen[1 + k % 16]);
  for (const std::uint64_t v : rows) {
    char expected[24];
    std::snprintf(expected, sizeof expected, "%016llu", static_cast<unsigned long long>(v));
    char written[16];
    WriteSixteenDigits(written, v);
    ASSERT_EQ(std::string(written, 16), std::string(expected, 16)) << v;
    const DigitWords words = SixteenDigits(v);
    char joined[16];
    std::memcpy(joined, &words.first, 8);
    std::memcpy(joined + 8, &words.second, 8);
    ASSERT_EQ(std::string(joined, 16), std::string(expected, 16)) << v;
  }
}

}  // namespace
