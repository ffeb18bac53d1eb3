#include "output/decimal_digits.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "core/power_of_ten.h"

static_assert(std::endian::native == std::endian::little,
              "the digit generation reads the 80-bit layout of a little-endian x87 Real");

namespace {

// The fields of an 80-bit Real: 64-bit significand with its explicit integer
// bit, 15-bit biased exponent field, sign bit.
struct RealBits {
  std::uint64_t significand;
  unsigned exponent_field;
  bool sign;
};

RealBits BitsOf(const Real& x) {
  unsigned char bytes[10];
  std::memcpy(bytes, &x, sizeof bytes);
  RealBits b;
  std::memcpy(&b.significand, bytes, 8);
  const unsigned top = static_cast<unsigned>(bytes[8]) | (static_cast<unsigned>(bytes[9]) << 8);
  b.exponent_field = top & 0x7fffu;
  b.sign = (top & 0x8000u) != 0;
  return b;
}

constexpr int kExponentBias = 16383;
constexpr unsigned kSpecialExponentField = 0x7fff;
constexpr std::uint64_t kIntegerBit = std::uint64_t{1} << 63;
constexpr std::uint64_t kTenTo17 = kUint64PowersOfTen[17];
constexpr std::uint64_t kTenTo18 = kUint64PowersOfTen[18];

// Rounds a Real s with 0 <= s < 2^62 to the nearest integer, ties to even: the
// integer part (the conversion truncates, exactly), then the remainder, exact as
// well, decides. Fails (returns false) for every other s, NaN included; none of
// these come from a valid finite normal x.
inline bool RoundToUint64(Real s, std::uint64_t& out) {
  if (!(s >= 0.0L && s < 0x1p62L)) return false;
  std::uint64_t n = static_cast<std::uint64_t>(s);
  const Real rest = s - static_cast<Real>(n);  // 0 <= rest < 1
  if (rest > 0.5L || (rest == 0.5L && (n & 1u) != 0)) ++n;
  out = n;
  return true;
}

}  // namespace

DecimalSignificand DecimalDigitsInReal(Real x) {
  DecimalSignificand r{0, 1, false, DigitKind::kFinite};
  const RealBits bits = BitsOf(x);
  if (bits.exponent_field == 0) return r;  // zero of either sign, or subnormal
  if (bits.exponent_field == kSpecialExponentField) {
    // Only the integer bit set: an infinity. Anything else (also the pseudo
    // encodings without the integer bit) is not a number.
    if (bits.significand == kIntegerBit) {
      r.kind = DigitKind::kInfinity;
      r.negative = bits.sign;
    } else {
      r.kind = DigitKind::kNaN;
    }
    return r;
  }

  // Decimal estimate of the binary exponent: floor(e * 19728 / 65536), the shift
  // of a negative product rounding towards minus infinity.
  const int e = static_cast<int>(bits.exponent_field) - kExponentBias;
  int k = (e * 19728) >> 16;

  Real s = ScaleByPowerOfTen(std::fabs(x), 17 - k);
  std::uint64_t whole;
  if (!RoundToUint64(s, whole)) whole = 0;  // only an invalid (unnormal) encoding gets here
  // s is now the integer whole; below 10^18 it is N as it stands.
  std::uint64_t big_n = whole;
  if (whole >= kTenTo18) {
    s = static_cast<Real>(whole);  // exact: whole has at most 64 bits
    s = s / 10.0L;
    k = k + 1;
    if (!RoundToUint64(s, big_n)) big_n = 0;
  }
  if (big_n == 0) {  // not reached from a valid normal x
    r.kind = DigitKind::kNaN;
    return r;
  }

  // From 10^-200 to 10^200 N has 18 digits. Beyond, the estimate k can be one
  // off: a 17-digit N gets a '0' appended (the same value, one more digit), a
  // 19-digit N loses its last digit, rounded to nearest with ties to even.
  while (big_n < kTenTo17) {
    big_n *= 10;
    k = k - 1;
  }
  while (big_n >= kTenTo18) {
    const std::uint64_t q = big_n / 10;
    const std::uint64_t rest = big_n % 10;
    big_n = q + ((rest > 5 || (rest == 5 && (q & 1u) != 0)) ? 1 : 0);
    k = k + 1;
  }
  r.significand = big_n;
  r.exponent = k + 1;
  r.negative = bits.sign;
  return r;
}

DecimalSignificand DecimalDigitsOf(const Real& x) {
  DecimalSignificand r;
  if (DecimalDigitsFast(x, r)) return r;
  return DecimalDigitsInReal(x);
}

DigitRecord DecimalDigits(Real x, int n) {
  if (n < 1) n = 1;
  if (n > kMaxDecimalDigits) n = kMaxDecimalDigits;
  const DecimalSignificand d = DecimalDigitsOf(x);
  DigitRecord r;
  r.count = n;
  r.exponent = d.exponent;
  r.negative = d.negative;
  r.kind = d.kind;
  // The digits of N followed by "00", rounded on the single digit after the
  // n-th; with n = 18 and 19 that digit is an added '0'.
  std::uint64_t m = d.significand;
  if (m != 0 && n < 18) m = RoundSignificand(m, n, r.exponent);
  // Straight from registers into the record: digits 1-2, 3-10, 11-18 of m.
  const std::uint64_t rest = m % 10000000000000000ull;
  const std::uint32_t top = static_cast<std::uint32_t>(m / 10000000000000000ull);  // < 100
  const std::uint64_t w1 = EightDigits(static_cast<std::uint32_t>(rest / 100000000u));
  const std::uint64_t w2 = EightDigits(static_cast<std::uint32_t>(rest % 100000000u));
  r.digits[0] = static_cast<char>('0' + top / 10);
  r.digits[1] = static_cast<char>('0' + top % 10);
  std::memcpy(r.digits + 2, &w1, 8);
  std::memcpy(r.digits + 10, &w2, 8);
  r.digits[18] = '0';
  r.digits[19] = '0';
  return r;
}

int NonFiniteText(bool negative, DigitKind kind, char text[4]) {
  if (kind == DigitKind::kInfinity) {
    int len = 0;
    if (negative) text[len++] = '-';
    text[len++] = 'I';
    text[len++] = 'N';
    text[len++] = 'F';
    return len;
  }
  text[0] = 'N';
  text[1] = 'A';
  text[2] = 'N';
  return 3;
}
