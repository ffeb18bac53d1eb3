// Decimal number texts as the providers write them, kept as text; and the texts the
// import writes for the values it computes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/real.h"

// True when `text` is a whole decimal number in the database's own style: an
// optional sign, digits with at most one point (at least one digit in all), and an
// optional exponent: 'E' or 'e', an optional sign and at least one digit. Nothing
// else, no blanks. Every such text reads, by the input's number rules, as the
// number it spells (digits after the 18th significant one are dropped).
bool IsDecimalNumberText(std::string_view text);

// The text with a 0 put before a bare point (".19" -> "0.19", "-.5" -> "-0.5");
// any other text is returned unchanged. The value read back is the same.
std::string WithLeadingZero(std::string_view text);

// True when a decimal number text (IsDecimalNumberText), read with every digit,
// is a finite Real: its magnitude below about 1.19E+4932, the largest 80-bit
// value. ("1e99999" is not; a value too small for a Real reads as 0 and is.)
bool IsFiniteAsReal(std::string_view text);

// A decimal number text taken apart: its value is (-1 if negative) * digits *
// 10^exponent, digits without leading zeros ("" for a zero).
struct DecimalParts {
  bool negative = false;
  std::string digits;
  long long exponent = 0;
};

// The parts of a decimal number text (IsDecimalNumberText), or false. Exponents
// beyond +-10^15 are refused (no such text is a finite Real or a non-zero one).
bool SplitDecimal(std::string_view text, DecimalParts& parts);

// The number of significant digits of a decimal number text (0 for a zero).
int SignificantDigits(std::string_view text);

// The exact sum of two decimal number texts, in plain notation without an exponent
// and without trailing zeros after the point ("61000.000000000" + "2400000.5" ->
// "2461000.5"); false when either is no decimal number text or the sum would need
// more than 4096 digits.
bool DecimalSum(std::string_view a, std::string_view b, std::string& sum);

// The text times 10^power, exactly: the same digits with the exponent moved, as
// d.ddd...E+XX ("-2.90010329254113E-04", -10 -> "-2.90010329254113E-14"); "0" for a
// zero. False for a text that is no decimal number.
bool ScaledByPowerOfTen(std::string_view text, int power, std::string& scaled);

// The text rounded to at most `width` characters by dropping decimals (half away
// from zero, "24.047" -> "24.05" for width 5), or nullopt when no such text exists
// (the whole part alone is too wide). A text that fits is returned unchanged.
std::optional<std::string> RoundedToWidth(std::string_view text, std::size_t width);

// RealPair: a decimal number text as hi + lo, hi its nearest Real and lo the nearest
// Real of the rest (computed exactly from hi's own decimal expansion): the text to
// about 128 bits. (0, 0) for a text that is no finite decimal number.
void RealPair(std::string_view text, Real& hi, Real& lo);

// ReadableText: a text for x that the input stage reads back (ParseNumber, which
// keeps 18 significant digits) as x itself when any text of at most 18 digits does,
// the shortest such; otherwise the 18-digit text whose ParseNumber value is nearest
// to x (no text can do better: 18 digits resolve 1 part in 10^17 to 10^18, a Real 1
// part in 2^63). Plain notation from 1e-5 to 1e18, else d.ddd...E-XX; "0" for a zero
// of either sign. x must be finite.
std::string ReadableText(Real x);
