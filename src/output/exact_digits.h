// ExactDigits21: the text of a Real with 21 significant digits exactly as
// std::to_chars(x, std::chars_format::general, 21) writes it (the C library's
// "%.21Lg" in the C locale), by integer arithmetic instead of the library's
// printf, which is the larger part of the export's time (bench/README.md).
//
// What: for a normal Real (the x87 format's integer bit set) of magnitude in
// [1e-35, 1e21) and for 0 and -0, writes the text into `out` (room for
// kExactDigitsRoom bytes) and returns its length; for anything else (larger,
// smaller, subnormal, infinite, NaN) returns 0 and writes nothing: the caller
// uses std::to_chars.
//
// How, and why it is exact: x = m 2^e with m the 64-bit mantissa. For the
// decimal exponent D of x (10^D <= x < 10^(D+1)) and k = 20 - D (0 <= k <= 55),
// x 10^k = m 5^k 2^(e+k) exactly; m 5^k is an integer of at most 192 bits (5^55
// < 2^128), so the 21-digit integer part N and whether the rest is below, at or
// above one half are read off its bits exactly. N is rounded to nearest, a tie to
// even (as the C library rounds in the default rounding mode); N = 10^21 after
// rounding is 10^20 with D + 1. The text is then %g's: the fixed form with
// 20 - D decimals when -4 <= D < 21, else d.ddd...e+DD with 20 decimals (two
// exponent digits at least), trailing zeros and a bare point dropped.
// Test: tests/output/exact_digits_test.cpp compares every text with
// std::to_chars over millions of values (random, at powers of ten, exact ties).
// Pure, no I/O.
#pragma once

#include <array>
#include <cstddef>

#include "core/real.h"

inline constexpr std::size_t kExactDigitsRoom = 32;

// The powers the arithmetic takes, each exact in 128 bits (a test recomputes
// every entry): kExactDigitsPow5[k] = 5^k for k = 0 .. 55 (5^55 < 2^128), and
// kExactDigitsPow10[p] = 10^p for p = 0 .. 21.
inline constexpr std::array<unsigned __int128, 56> kExactDigitsPow5 = [] {
  std::array<unsigned __int128, 56> table{};
  unsigned __int128 p = 1;
  for (std::size_t k = 0; k < table.size(); ++k, p *= 5) table[k] = p;
  return table;
}();
inline constexpr std::array<unsigned __int128, 22> kExactDigitsPow10 = [] {
  std::array<unsigned __int128, 22> table{};
  unsigned __int128 p = 1;
  for (std::size_t k = 0; k < table.size(); ++k, p *= 10) table[k] = p;
  return table;
}();

std::size_t ExactDigits21(char* out, Real x);

// DoubleDigits17: the same for a double with 17 significant digits, as
// std::to_chars(x, std::chars_format::general, 17) writes it (Mercury6's
// numbers): for 0, -0 and every normal double of magnitude in [1e-39, 1e17); 0
// for the rest. The same arithmetic (m 2^e with m the 53-bit mantissa moved to
// the top of 64 bits); the fixed form when -4 <= D < 17.
std::size_t DoubleDigits17(char* out, double x);
