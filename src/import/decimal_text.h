// Decimal number texts as the small-body database writes them, kept as text.
#pragma once

#include <string>
#include <string_view>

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
