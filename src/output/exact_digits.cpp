#include "output/exact_digits.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace {

using U128 = unsigned __int128;

constexpr std::uint64_t kTen19 = 10000000000000000000ULL;

// A 192-bit integer: lo holds bits 0..127, hi bits 128..191.
struct Wide {
  U128 lo;
  std::uint64_t hi;
};

Wide Multiply(std::uint64_t m, U128 p) {
  const U128 low = U128{m} * static_cast<std::uint64_t>(p);
  const U128 high = U128{m} * static_cast<std::uint64_t>(p >> 64);
  Wide w;
  w.lo = low + (high << 64);
  const std::uint64_t carry = w.lo < low ? 1 : 0;
  w.hi = static_cast<std::uint64_t>(high >> 64) + carry;
  return w;
}

// Bits t .. t + 127 of w (t below 192).
U128 BitsFrom(const Wide& w, int t) {
  if (t == 0) return w.lo;
  if (t < 128) return (w.lo >> t) | (U128{w.hi} << (128 - t));
  return U128{w.hi} >> (t - 128);
}

bool Bit(const Wide& w, int t) {
  return t < 128 ? ((w.lo >> t) & 1) != 0 : ((w.hi >> (t - 128)) & 1) != 0;
}

// Whether any of bits 0 .. t - 1 of w is set.
bool AnyBelow(const Wide& w, int t) {
  if (t <= 0) return false;
  if (t < 128) return (w.lo & ((U128{1} << t) - 1)) != 0;
  if (w.lo != 0) return true;
  return t > 128 && (w.hi & ((std::uint64_t{1} << (t - 128)) - 1)) != 0;
}

// floor(m 2^e 10^k), and whether the rest is above, at or below one half
// (round: 1 above, 0 exactly half, -1 below). The result must be below 2^127.
U128 Scaled(std::uint64_t m, int e, int k, int& round) {
  const Wide p = Multiply(m, kExactDigitsPow5[static_cast<std::size_t>(k)]);
  const int s = e + k;
  if (s >= 0) {
    round = -1;
    return p.lo << s;  // the value is below 10^22 < 2^74 here
  }
  const int t = -s;
  const U128 n = BitsFrom(p, t);
  const bool half = Bit(p, t - 1);
  const bool rest = AnyBelow(p, t - 1);
  round = half ? (rest ? 1 : 0) : -1;
  return n;
}

const char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The eight digits of x (below 10^8) at `at`: two halves of four, two pairs each,
// so that the steps do not wait on each other.
void Write8(char* at, std::uint32_t x) {
  const std::uint32_t high = x / 10000, low = x % 10000;
  std::memcpy(at, kPairs + 2 * (high / 100), 2);
  std::memcpy(at + 2, kPairs + 2 * (high % 100), 2);
  std::memcpy(at + 4, kPairs + 2 * (low / 100), 2);
  std::memcpy(at + 6, kPairs + 2 * (low % 100), 2);
}

// The `precision` digits (17 or 21) of n (10^(precision-1) <= n < 10^precision)
// into d.
template <int precision>
void DigitsOf(U128 n, char* d) {
  constexpr std::uint64_t kTen16 = 10000000000000000ULL;
  constexpr std::uint64_t kTen8 = 100000000ULL;
  std::uint64_t r;
  char* at = d;
  if constexpr (precision == 21) {
    // n = q 10^19 + r, q = floor(floor(n / 2^19) / 5^19) exactly (10^19 =
    // 2^19 5^19, and floor(floor(a / b) / c) = floor(a / (b c))); 10 <= q <= 99.
    const std::uint64_t q = static_cast<std::uint64_t>(n >> 19) / 19073486328125ULL;
    r = static_cast<std::uint64_t>(n - U128{q} * kTen19);
    std::memcpy(at, kPairs + 2 * q, 2);
    const std::uint64_t a = r / kTen16;  // three digits
    at[2] = static_cast<char>('0' + a / 100);
    std::memcpy(at + 3, kPairs + 2 * (a % 100), 2);
    r -= a * kTen16;
    at += 5;
  } else {
    r = static_cast<std::uint64_t>(n);  // 17 digits: below 2^64
    const std::uint64_t a = r / kTen16;  // one digit
    at[0] = static_cast<char>('0' + a);
    r -= a * kTen16;
    at += 1;
  }
  Write8(at, static_cast<std::uint32_t>(r / kTen8));
  Write8(at + 8, static_cast<std::uint32_t>(r % kTen8));
}

// The text of m 2^e (m with its top bit set) with `precision` significant
// digits (17 or 21) as %.*g writes it, or 0 outside the range this takes.
template <int precision>
std::size_t GeneralText(char* out, std::uint64_t m, int e, bool negative) {
  const int binary = e + 63;  // 2^binary <= |x| < 2^(binary + 1)
  if (binary < -135 || binary > 75) return 0;  // outside [1e-39, 1e22) for sure
  const U128 low = kExactDigitsPow10[static_cast<std::size_t>(precision - 1)];
  const U128 high = kExactDigitsPow10[static_cast<std::size_t>(precision)];
  // D from the binary exponent (it is that or one more), then put right.
  int d = (binary * 1233) >> 12;  // floor(binary log10 2) or one less, for |binary| < 1000
  int round = 0;
  U128 n = 0;
  for (int tries = 0; tries < 3; ++tries) {
    const int k = precision - 1 - d;
    if (k < 0) return 0;  // 10^precision or more
    if (k > 55) {         // D is at least the estimate's: try the next
      ++d;
      continue;
    }
    n = Scaled(m, e, k, round);
    if (n >= high) {
      ++d;
    } else if (n < low) {
      --d;
    } else {
      break;
    }
  }
  if (n < low || n >= high) return 0;
  if (round > 0 || (round == 0 && (n & 1) != 0)) ++n;
  if (n == high) {
    n = low;
    ++d;
  }
  char digits[21];
  DigitsOf<precision>(n, digits);
  int significant = precision;
  while (significant > 1 && digits[significant - 1] == '0') --significant;
  char* p = out;
  if (negative) *p++ = '-';
  if (d >= -4 && d < precision) {
    if (d >= 0) {
      std::memcpy(p, digits, static_cast<std::size_t>(d) + 1);
      p += d + 1;
      if (significant > d + 1) {
        *p++ = '.';
        std::memcpy(p, digits + d + 1, static_cast<std::size_t>(significant - d - 1));
        p += significant - d - 1;
      }
    } else {
      *p++ = '0';
      *p++ = '.';
      for (int z = 0; z < -d - 1; ++z) *p++ = '0';
      std::memcpy(p, digits, static_cast<std::size_t>(significant));
      p += significant;
    }
  } else {
    *p++ = digits[0];
    if (significant > 1) {
      *p++ = '.';
      std::memcpy(p, digits + 1, static_cast<std::size_t>(significant - 1));
      p += significant - 1;
    }
    *p++ = 'e';
    *p++ = d < 0 ? '-' : '+';
    const int a = d < 0 ? -d : d;
    std::memcpy(p, kPairs + 2 * a, 2);  // |d| < 100 here
    p += 2;
  }
  return static_cast<std::size_t>(p - out);
}

std::size_t Zero(char* out, bool negative) {
  char* p = out;
  if (negative) *p++ = '-';
  *p++ = '0';
  return static_cast<std::size_t>(p - out);
}

}  // namespace

std::size_t ExactDigits21(char* out, Real x) {
  unsigned char bytes[sizeof(Real)];
  std::memcpy(bytes, &x, sizeof bytes);
  std::uint64_t m = 0;
  std::memcpy(&m, bytes, 8);
  const unsigned se = static_cast<unsigned>(bytes[8]) | static_cast<unsigned>(bytes[9]) << 8;
  const bool negative = (se & 0x8000u) != 0;
  const int biased = static_cast<int>(se & 0x7fffu);
  if (biased == 0 && m == 0) return Zero(out, negative);
  if (biased == 0 || biased == 0x7fff || (m >> 63) == 0) return 0;
  return GeneralText<21>(out, m, biased - 16383 - 63, negative);
}

std::size_t DoubleDigits17(char* out, double x) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  const bool negative = (bits >> 63) != 0;
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  if (biased == 0 && fraction == 0) return Zero(out, negative);
  if (biased == 0 || biased == 0x7ff) return 0;
  const std::uint64_t m = (fraction | std::uint64_t{1} << 52) << 11;
  return GeneralText<17>(out, m, biased - 1023 - 52 - 11, negative);
}
