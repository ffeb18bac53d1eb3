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

DecimalSignificand DecimalDigitsOf(Real x);

// 10^0 .. 10^19.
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

// x * 10^q, bit for bit ScaleByPowerOfTen(x, q), faster for |q| <= 400: the
// powers that ScaleByPowerOfTen forms are kept in a table built on first use.
Real ScaleForDigits(Real x, int q);

// The text that both number forms show for a value that is not finite:
// "INF", "-INF" or "NAN". Returns its length; `text` gets no terminator.
int NonFiniteText(bool negative, DigitKind kind, char text[4]);
