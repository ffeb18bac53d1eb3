// DecimalDigits: the decimal digit generation that every number text rests on.
//
// Inputs: a Real x and a digit count n (1..19; other counts are taken as the
// nearest of 1 and 19). Output: a DigitRecord with |x| = 0.d1d2...dn x 10^E to
// the precision of the digits. The digits are the 18 digits of the integer
// N = round(|x| * 10^(17-k)) for the decimal estimate k of the binary exponent,
// followed by "00", rounded on the single digit after the n-th. The 18th digit
// is not always the exactly rounded one (about two values in a hundred differ by
// one unit); that is the system's format, kept on purpose.
//
// Status: exact to the last digit for every finite Real. Values outside
// 10^-200..10^200 whose N comes out with 17 or 19 digits are renormalised to 18
// digits (see decimal_digits.cpp); zero and subnormal values give n '0' digits,
// E = 1, not negative. Infinities and NaNs are marked in `kind` (see below).
#pragma once

#include <cstdint>
#include <cstring>

#include <emmintrin.h>

#include "core/power_of_ten.h"
#include "core/real.h"

enum class DigitKind : unsigned char {
  kFinite,    // digits, exponent and negative describe the value
  kInfinity,  // negative tells the sign; digits are '0', exponent is 1
  kNaN,       // not a number (also the invalid x87 encodings); negative is false
};

struct DigitRecord {
  char digits[20];  // d1..dn as '0'..'9'; positions n..19 hold '0' as well
  int count;        // n
  int exponent;     // E, |x| = 0.d1d2... x 10^E
  bool negative;    // the sign bit of x; false for zero and subnormal values
  DigitKind kind;
};

inline constexpr int kMaxDecimalDigits = 19;

DigitRecord DecimalDigits(Real x, int n);

// The same generation with the digits kept as the integer N, for the number
// texts (small enough to be returned in registers). significand is N, from 10^17
// to 10^18 - 1, or 0 for zero and subnormal values (then exponent is 1) and for
// infinities and NaNs; exponent is E of the 18 digits of N (no rounding yet).
struct DecimalSignificand {
  std::uint64_t significand;
  int exponent;
  bool negative;
  DigitKind kind;
};

// Steps 3 to 6 in integer arithmetic where DecimalDigitsFast (below) takes x, in
// Real arithmetic (DecimalDigitsInReal) for every other value; the same result
// either way. x is read where it is stored.
DecimalSignificand DecimalDigitsOf(const Real& x);

// The same result with steps 3 to 6 done as written, in Real arithmetic: the
// reference for DecimalDigitsFast, and the path for the values it does not take.
DecimalSignificand DecimalDigitsInReal(Real x);

// kUint64PowersOfTen[q] = 10^q, exact, for q = 0 .. 19.
inline constexpr std::uint64_t kUint64PowersOfTen[20] = {1ull,
                                                  10ull,
                                                  100ull,
                                                  1000ull,
                                                  10000ull,
                                                  100000ull,
                                                  1000000ull,
                                                  10000000ull,
                                                  100000000ull,
                                                  1000000000ull,
                                                  10000000000ull,
                                                  100000000000ull,
                                                  1000000000000ull,
                                                  10000000000000ull,
                                                  100000000000000ull,
                                                  1000000000000000ull,
                                                  10000000000000000ull,
                                                  100000000000000000ull,
                                                  1000000000000000000ull,
                                                  10000000000000000000ull};

// kTwoDigits[2k], kTwoDigits[2k + 1]: the two decimal digits of k = 0 .. 99, a '0'
// in front of k < 10 ("00" .. "99"); for the exponents and the record codes.
inline constexpr char kTwoDigits[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Rounds an 18-digit N to its first n digits (1 <= n <= 17) on digit n + 1 alone:
// above 5 up, 5 up only when digit n is odd; the digits after it play no part.
// Returns N with the dropped digits zero; a carry out of the first digit gives
// 10^17 and raises exponent by one.
inline std::uint64_t RoundSignificand(std::uint64_t significand, int n, int& exponent) {
  const std::uint64_t unit = kUint64PowersOfTen[18 - n];
  std::uint64_t kept = significand / unit;
  const std::uint64_t rounding = significand / (unit / 10) % 10;
  if (rounding > 5 || (rounding == 5 && (kept & 1u) != 0)) ++kept;
  significand = kept * unit;
  if (significand == kUint64PowersOfTen[18]) {
    significand = kUint64PowersOfTen[17];
    exponent = exponent + 1;
  }
  return significand;
}

// The eight decimal digits of v < 10^8 as ASCII, first digit in the lowest
// byte: four-digit halves, then two-digit quarters, then digits, all lanes at
// once (y * 10486 >> 20 is y / 100 for y < 10^4, y * 103 >> 10 is y / 10 for y < 100).
inline std::uint64_t EightDigits(std::uint32_t v) {
  std::uint64_t y = (v / 10000) | (static_cast<std::uint64_t>(v % 10000) << 32);
  std::uint64_t z = ((y * 10486) >> 20) & 0x0000007f0000007full;
  y = z | ((y - 100 * z) << 16);
  z = ((y * 103) >> 10) & 0x000f000f000f000full;
  y = z | ((y - 10 * z) << 8);
  return y + 0x3030303030303030ull;
}

// The sixteen decimal digits of v < 10^16 (zeros in front) as ASCII, first digit
// in the lowest byte, all in SSE2 lanes: the two 8-digit halves split into four
// 4-digit groups (x / 10^4 = x * 3518437209 >> 45 for x < 10^8), those into
// two-digit pairs (y / 100 = y * 5243 >> 19 for y < 10^4) and those into digits
// (y / 10 = y * 6554 >> 16 for y < 100), every lane at once.
inline __m128i SixteenDigitsVector(std::uint64_t v) {
  const std::uint64_t high = v / 100000000u;        // d1 .. d8
  const std::uint64_t low = v - high * 100000000u;  // d9 .. d16
  const __m128i x = _mm_set_epi64x(static_cast<long long>(low), static_cast<long long>(high));
  const __m128i q = _mm_srli_epi64(_mm_mul_epu32(x, _mm_set1_epi64x(3518437209ll)), 45);
  const __m128i r = _mm_sub_epi64(x, _mm_mul_epu32(q, _mm_set1_epi64x(10000)));
  // 16-bit lanes 0..3: the groups d1-d4, d5-d8, d9-d12, d13-d16.
  const __m128i groups = _mm_shuffle_epi32(_mm_or_si128(q, _mm_slli_epi64(r, 16)), _MM_SHUFFLE(3, 1, 2, 0));
  const __m128i hundreds = _mm_srli_epi16(_mm_mulhi_epu16(groups, _mm_set1_epi16(5243)), 3);
  const __m128i rest = _mm_sub_epi16(groups, _mm_mullo_epi16(hundreds, _mm_set1_epi16(100)));
  const __m128i pairs = _mm_unpacklo_epi16(hundreds, rest);  // eight lanes of two digits
  const __m128i tens = _mm_mulhi_epu16(pairs, _mm_set1_epi16(6554));
  const __m128i ones = _mm_sub_epi16(pairs, _mm_mullo_epi16(tens, _mm_set1_epi16(10)));
  return _mm_add_epi8(_mm_or_si128(tens, _mm_slli_epi16(ones, 8)), _mm_set1_epi8('0'));
}

// The same as two words: d1 .. d8 and d9 .. d16, first digit in the lowest byte.
struct DigitWords {
  std::uint64_t first;
  std::uint64_t second;
};
inline DigitWords SixteenDigits(std::uint64_t v) {
  const __m128i digits = SixteenDigitsVector(v);
  return {static_cast<std::uint64_t>(_mm_cvtsi128_si64(digits)),
          static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(digits, digits)))};
}

// The same written to out[0..15] with one 16-byte store.
inline void WriteSixteenDigits(char* out, std::uint64_t v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), SixteenDigitsVector(v));
}

// Writes the last `width` (1..24) decimal digits of v, v zero-padded to 24
// digits: digit k (0-based from the left) goes to base[before + k] when k < split
// and to base[after + k] otherwise (so that a point or a gap can stand between the
// two parts). Eight digits at a time where they all fall on one side of split;
// written straight from registers, so nothing just written is read back.
inline void WriteDigitRun(std::uint64_t v, int width, long long split, char* base, long long before,
                          long long after) {
  const std::uint64_t rest = v % 10000000000000000ull;
  const std::uint64_t words[3] = {EightDigits(static_cast<std::uint32_t>(v / 10000000000000000ull)),
                                  EightDigits(static_cast<std::uint32_t>(rest / 100000000u)),
                                  EightDigits(static_cast<std::uint32_t>(rest % 100000000u))};
  const int first = 24 - width;  // the first of the 24 digits that is written
  for (int w = first / 8; w < 3; ++w) {
    const int from = w == first / 8 ? first % 8 : 0;
    const long long k0 = 8 * w + from - first;  // digit index of the word's first written digit
    if (from == 0 && k0 >= split) {
      std::memcpy(base + (after + k0), &words[w], 8);
    } else if (from == 0 && k0 + 8 <= split) {
      std::memcpy(base + (before + k0), &words[w], 8);
    } else {
      std::uint64_t word = words[w] >> (8 * from);
      for (long long k = k0; k < k0 + (8 - from); ++k) {
        base[(k < split ? before : after) + k] = static_cast<char>(word);
        word >>= 8;
      }
    }
  }
}

// kDigitPowerTable: entry q = 0 .. kDigitPowers is 10^q as ScaleByPowerOfTen
// forms it, as integers: 10^q = significand[q] * 2^(exponent[q] - 63), with
// significand[q] in [2^63, 2^64). Made by the compiler.
inline constexpr int kDigitPowers = 400;
struct DigitPowerTable {
  std::uint64_t significand[kDigitPowers + 1];
  int exponent[kDigitPowers + 1];
};
constexpr DigitPowerTable MakeDigitPowerTable() {
  DigitPowerTable t{};
  for (int q = 0; q <= kDigitPowers; ++q) {
    Real p = ScaleByPowerOfTen(1.0L, q);
    int e = 63;  // 10^q = p * 2^(e - 63); every step below is exact
    while (p >= 0x1p128L) {
      p = p * 0x1p-64L;
      e = e + 64;
    }
    while (p >= 0x1p64L) {
      p = p * 0.5L;
      e = e + 1;
    }
    while (p < 0x1p63L) {
      p = p * 2;
      e = e - 1;
    }
    t.significand[q] = static_cast<std::uint64_t>(p);
    t.exponent[q] = e;
  }
  return t;
}
inline constexpr DigitPowerTable kDigitPowerTable = MakeDigitPowerTable();

// DecimalDigitsOf for the values of everyday size, inline for the number texts:
// steps 3 to 6 of the digit generation done in integer arithmetic. Where the
// scaling is the one multiplication by a table power (1 <= 17 - k <= kDigitPowers,
// about 10^-383 <= |x| < 10^17), the multiplication of two 64-bit significands
// rounded to nearest, ties to even, is exactly the x87's with a 64-bit significand,
// and so is the division by ten, done on the remainder. Returns false, leaving
// `out` unset, for every value it does not take (zero, subnormal, non-finite,
// unnormal encodings, other sizes, an N that needs renormalising):
// DecimalDigitsInReal gives those.
inline bool DecimalDigitsFast(const Real& x, DecimalSignificand& out) {
  std::uint64_t m;
  std::uint16_t top;
  std::memcpy(&m, &x, 8);
  std::memcpy(&top, reinterpret_cast<const unsigned char*>(&x) + 8, 2);
  const int e = static_cast<int>(top & 0x7fffu) - 16383;
  int k = (e * 19728) >> 16;  // floor(e * 19728 / 65536)
  const int q = 17 - k;
  // Zero and subnormal values (e = -16383) and non-finite ones (e = 16384) fall
  // outside the q range; so do unnormal encodings through the integer bit.
  if (q < 1 || q > kDigitPowers || (m >> 63) == 0) return false;
  const DigitPowerTable& powers = kDigitPowerTable;
  const unsigned __int128 product = static_cast<unsigned __int128>(m) * powers.significand[q];
  // Both factors lie in [2^63, 2^64): the product in [2^126, 2^128). Its top 64 bits
  // from the leading one, rounded on the bits below against half a unit, ties to
  // even; without branches, since which case holds cannot be predicted.
  const unsigned wide = static_cast<unsigned>(product >> 127);
  const std::uint64_t high = static_cast<std::uint64_t>(product >> 64);
  const std::uint64_t low = static_cast<std::uint64_t>(product);
  std::uint64_t s = wide != 0 ? high : (high << 1) | (low >> 63);
  const std::uint64_t rest = wide != 0 ? low : (low << 1);  // the dropped bits, aligned to bit 63
  constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;
  s += static_cast<std::uint64_t>((rest > kHalf) | ((rest == kHalf) & (s & 1u)));
  if (s == 0) return false;  // all ones rounded up: a power of two, left to the general steps
  const int s_exponent = e + powers.exponent[q] + static_cast<int>(wide);  // s * 2^(s_exponent - 63)
  if (s_exponent < 40 || s_exponent > 61) return false;
  // s rounded to an integer, ties to even.
  const int shift = 63 - s_exponent;
  std::uint64_t whole = s >> shift;
  {
    const std::uint64_t dropped = s & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    whole += static_cast<std::uint64_t>((dropped > half) | ((dropped == half) & (whole & 1u)));
  }
  if (whole >= kUint64PowersOfTen[18]) {
    // whole / 10 rounded to a Real, then to an integer. whole / 10 = t + r / 10 with
    // t below 2^61 (whole < 2^64), so the Real keeps at least 3 bits after the point,
    // and r / 10 rounded to 3 or more bits stays below one half for r <= 4, above it
    // for r >= 6 (0.1 of a unit is more than half of the last bit kept, and no r
    // reaches 1), and is one half for r = 5: the two roundings come to whole / 10
    // rounded to the nearest integer, ties to even.
    const std::uint64_t t = whole / 10;
    const std::uint64_t r = whole - 10 * t;
    whole = t + static_cast<std::uint64_t>((r > 5) | ((r == 5) & (t & 1u)));
    k = k + 1;
  }
  if (whole < kUint64PowersOfTen[17] || whole >= kUint64PowersOfTen[18]) return false;
  out.significand = whole;
  out.exponent = k + 1;
  out.negative = (top & 0x8000u) != 0;
  out.kind = DigitKind::kFinite;
  return true;
}

// The text that both number forms show for a value that is not finite:
// "INF", "-INF" or "NAN". Returns its length; `text` gets no terminator.
int NonFiniteText(bool negative, DigitKind kind, char text[4]);
