// The fast paths of the number texts against the general ones, value by value:
// the digit generation in integer arithmetic against the steps in Real arithmetic,
// the clone-file mask's writer against the mask walk, and the plain form's writer
// against the layout rules spelled out on the digit string. Millions of values:
// random encodings of every exponent, the values a clone file holds, and the
// edges where each path changes its course.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/power_of_ten.h"
#include "output/decimal_digits.h"
#include "output/picture_format.h"
#include "output/plain_number.h"

namespace {

Real FromBits(std::uint64_t significand, unsigned top16) {
  unsigned char bytes[sizeof(Real)] = {};
  std::memcpy(bytes, &significand, 8);
  bytes[8] = static_cast<unsigned char>(top16);
  bytes[9] = static_cast<unsigned char>(top16 >> 8);
  Real x;
  std::memcpy(&x, bytes, sizeof x);
  return x;
}

// The values every comparison below runs over, each kind named by the fault it
// would show.
std::vector<Real> Values() {
  std::vector<Real> v;
  std::mt19937_64 rng(20250101);
  const Real inf = std::numeric_limits<Real>::infinity();
  // Zeros, subnormals, pseudo encodings, infinities, NaNs, the extremes: the
  // cases the fast paths hand on.
  for (Real x : {0.0L, -0.0L, std::numeric_limits<Real>::denorm_min(), -std::numeric_limits<Real>::denorm_min(),
                 std::numeric_limits<Real>::min(), -std::numeric_limits<Real>::min(), std::numeric_limits<Real>::max(),
                 -std::numeric_limits<Real>::max(), inf, -inf, std::numeric_limits<Real>::quiet_NaN(), 1.0L, -1.0L}) {
    v.push_back(x);
  }
  v.push_back(FromBits(0x4000000000000000ull, 0x3fff));  // unnormal: no integer bit
  v.push_back(FromBits(0x8000000000000001ull, 0x0000));  // pseudo-denormal
  v.push_back(FromBits(0x4000000000000000ull, 0x7fff));  // pseudo-NaN
  // Random encodings: every exponent field, every significand (unnormals included).
  for (int i = 0; i < 1500000; ++i) v.push_back(FromBits(rng(), static_cast<unsigned>(rng())));
  // Random normal values of everyday size (the scaling by one table power, the
  // products with 127 and 128 bits, the division by ten when s >= 10^18).
  std::uniform_int_distribution<int> exponent(-700, 700);
  for (int i = 0; i < 1500000; ++i) {
    const Real x = std::ldexp(static_cast<Real>(rng() | (std::uint64_t{1} << 63)), exponent(rng) - 63);
    v.push_back((rng() & 1) ? -x : x);
  }
  // Where k changes and where N reaches 10^18: around every power of ten, and the
  // exponent limits of the fast paths (q = 1 and 400; P = +-99 and +-100).
  for (int j = -420; j <= 420; ++j) {
    const Real p = ScaleByPowerOfTen(1.0L, j);
    Real up = p, down = p;
    for (int u = 0; u < 24; ++u) {
      v.push_back(up);
      v.push_back(-down);
      up = std::nextafter(up, inf);
      down = std::nextafter(down, 0.0L);
    }
  }
  // Halves between two 18-digit integers, where the rounding of s decides N.
  std::uniform_int_distribution<std::uint64_t> eighteen(100000000000000000ull, 999999999999999999ull);
  std::uniform_int_distribution<int> power(-250, 250);
  for (int i = 0; i < 200000; ++i) {
    Real x = ScaleByPowerOfTen(static_cast<Real>(eighteen(rng) * 10 + 5), power(rng));
    for (int u = 0; u < 3; ++u) {
      v.push_back(x);
      x = std::nextafter(x, inf);
    }
  }
  // The clone file's values: elements plus small offsets, Tp, tiny A1..A3.
  for (int i = 0; i < 300000; ++i) {
    const Real noise = std::ldexp(static_cast<Real>(static_cast<std::int64_t>(rng())), -63 - 20);
    for (Real nominal : {0.6409081306555051L, 7.040294906760007L, 12.79824973415729L, 50.13557380441372L,
                         1.243265641416762L, 2457247.588657863465L}) {
      v.push_back(nominal + nominal * noise);
    }
    v.push_back(1.042451026100725e-9L + noise * 1e-10L);
    v.push_back(-6.739627582388806e-11L + noise * 1e-11L);
  }
  return v;
}

const std::vector<Real>& TheValues() {
  static const std::vector<Real> values = Values();
  return values;
}

std::string Show(Real x) {
  unsigned char bytes[sizeof(Real)];
  std::memcpy(bytes, &x, sizeof bytes);
  char text[64];
  std::snprintf(text, sizeof text, "%La (bits %02x%02x:%02x%02x%02x%02x%02x%02x%02x%02x)", x, bytes[9], bytes[8],
                bytes[7], bytes[6], bytes[5], bytes[4], bytes[3], bytes[2], bytes[1], bytes[0]);
  return text;
}

// The digit generation in integer arithmetic gives N, E, the sign and the kind of
// the steps done in Real arithmetic, for every value.
TEST(FastPaths, DigitsByIntegersMatchRealArithmetic) {
  long long failures = 0;
  for (const Real& x : TheValues()) {
    const DecimalSignificand fast = DecimalDigitsOf(x);
    const DecimalSignificand real = DecimalDigitsInReal(x);
    if (fast.significand != real.significand || fast.exponent != real.exponent || fast.negative != real.negative ||
        fast.kind != real.kind) {
      if (++failures <= 10) {
        ADD_FAILURE() << Show(x) << ": N " << fast.significand << " vs " << real.significand << ", E "
                      << fast.exponent << " vs " << real.exponent;
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

// The clone mask's writer gives the bytes of the mask walk, and writes nothing
// beyond its room.
TEST(FastPaths, CloneMaskValueMatchesTheMaskWalk) {
  const PictureMask mask(kCloneFileMask);
  std::string general;
  char out[kCloneMaskRoom + 16];
  long long failures = 0;
  for (const Real& x : TheValues()) {
    general.clear();
    mask.Append(general, &x, 1);
    std::memset(out, '#', sizeof out);
    const std::size_t n = WriteCloneMaskValue(out, x);
    const bool guard_intact = std::string(out + kCloneMaskRoom, 16) == std::string(16, '#');
    if (std::string(out, n) != general || !guard_intact) {
      if (++failures <= 10) ADD_FAILURE() << Show(x) << ": \"" << std::string(out, n) << "\" vs \"" << general << "\"";
    }
  }
  EXPECT_EQ(failures, 0);
}

// The plain form, step by step on the digit string of DecimalDigits(x, 15).
std::string PlainByTheRules(Real x) {
  const DigitRecord r = DecimalDigits(x, 15);
  if (r.kind == DigitKind::kInfinity) return r.negative ? "-INF " : " INF ";
  if (r.kind == DigitKind::kNaN) return " NAN ";
  std::string digits(r.digits, 15);
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  const int s = static_cast<int>(digits.size());
  if (s == 0) return " 0 ";
  const int e = r.exponent;
  const int p = e - s;
  std::string text(1, r.negative ? '-' : ' ');
  bool exponent = false;
  if (p >= 0) {
    if (e <= 15) text.append(digits).append(static_cast<std::size_t>(p), '0');
    else exponent = true;
  } else if (s - e <= 15) {
    if (e <= 0) text.append(1, '.').append(static_cast<std::size_t>(-e), '0').append(digits);
    else text.append(digits, 0, static_cast<std::size_t>(e)).append(1, '.').append(digits, static_cast<std::size_t>(e));
  } else {
    exponent = true;
  }
  if (exponent) {
    text.append(1, digits[0]);
    if (s > 1) text.append(1, '.').append(digits, 1);
    text.append(1, 'E').append(1, e - 1 >= 0 ? '+' : '-').append(std::to_string(std::abs(e - 1)));
  }
  return text.append(1, ' ');
}

// The plain form's writer, with its whole-block stores, gives the text of the
// rules and stays within its room; the string forms agree with it.
TEST(FastPaths, PlainFormMatchesTheRules) {
  char out[kPlainNumberRoom + 16];
  long long failures = 0;
  std::size_t i = 0;
  for (const Real& x : TheValues()) {
    const std::string expected = PlainByTheRules(x);
    std::memset(out, '#', sizeof out);
    const std::size_t n = WritePlainNumberText(out, x);
    const bool guard_intact = std::string(out + kPlainNumberRoom, 16) == std::string(16, '#');
    bool ok = std::string(out, n) == expected && guard_intact;
    if (ok && ++i % 64 == 0) {  // the string forms on a share of the values
      ok = PlainNumberText(x) == expected && NumberString(x) == expected.substr(0, expected.size() - 1);
    }
    if (!ok && ++failures <= 10) ADD_FAILURE() << Show(x) << ": \"" << std::string(out, n) << "\" vs \"" << expected << "\"";
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
