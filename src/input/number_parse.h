// The system's rules by which text becomes a number.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/real.h"
#include "input/byte_reader.h"

// NumberScanner: ParseNumber fed one byte at a time, so that a number can be read
// from a line of any length in constant memory. Feed returns false once the number
// has ended: nothing fed after that counts. (The byte that returns false is part
// of the number only when it completes a radix suffix, "&&" or "???"; otherwise
// it is the first byte after the number.)
class NumberScanner {
 public:
  bool Feed(unsigned char c);
  // The bytes of `text` fed in turn, as Feed takes them one by one, until one
  // ends the number (false then, as Feed's); the runs of digits of the mantissa
  // and the exponent in loops of Feed's own steps for a digit, without a call
  // for each byte (ParseNumber's pace: the export reads 20 numbers a record).
  bool FeedText(std::string_view text);
  // The value of what was fed (0 when it held no number).
  Real Finish() const;
  // True when what was fed held a digit (of a decimal number or a radix integer).
  bool HeldDigits() const { return radix_mode_ ? radix_digits_ > 0 : any_digit_; }
  // The decimal exponent of the last digit the value keeps: a number is read as an
  // integer times 10 to this power (as written, but never finer than its 18th
  // significant digit). 0 for a radix integer; for a decimal number without a
  // significant digit the exponent of its last zero ("0.000" gives -3).
  std::int64_t LastDigitExponent() const;
  // True for a decimal number of at least 10^4932, beyond the range of Real
  // (Finish then gives 2^127 with its sign).
  bool OutOfRange() const;

 private:
  enum class State : std::uint8_t {
    kLeading, kMantissa, kExponentSign, kExponentDigits,
    kRadixStart, kRadixDigits, kRadixAmpersand, kRadixQuestion, kDone
  };
  bool FeedRadixDigit(unsigned char c);
  Real FinishDecimal() const;
  Real FinishRadix() const;

  State state_ = State::kLeading;
  bool radix_mode_ = false;
  // Decimal number. nd and the point are 64-bit: a line may hold billions of digits.
  bool negative_ = false;
  bool any_digit_ = false;
  bool seen_point_ = false;
  bool exponent_negative_ = false;
  std::uint64_t mantissa_ = 0;  // the first 18 significant digits, exactly
  std::int64_t nd_ = 0;         // significant digits seen
  std::int64_t point_ = 0;      // significant digits before the point (below 0: zeros after it)
  std::int64_t exponent_ = 0;   // stops growing at 9999
  // Radix integer.
  int radix_ = 8;
  int radix_bits_ = 0;
  int radix_digits_ = 0;
  bool radix_too_wide_ = false;
  bool radix_leading_zero_ = false;
  int ampersands_ = 0;
  int questions_ = 0;
  std::uint64_t radix_value_ = 0;
};

// ParseNumber: the Real that a text begins with, after leading blanks, TABs and
// LFs. A decimal number keeps its first 18 significant digits exactly (later ones
// are dropped, not rounded) and is scaled by a power of ten with one rounded
// operation; '&' starts a radix integer. Text that holds no number gives 0; the
// rest of the text after the number is ignored. Never fails.
Real ParseNumber(std::string_view text);

// ReadNumberField: reads the next field (separated by blanks, a comma or a CR LF
// line end; at most 255 stored bytes) and returns its ParseNumber value. At the end
// of the data, or before a Ctrl-Z, it returns 0 and consumes nothing.
Real ReadNumberField(ByteReader& in);

// What ReadNumberField found in a field besides its value.
struct NumberFieldFacts {
  bool number = false;                 // the field began with a number (it held a digit)
  std::int64_t last_digit_exponent = 0;  // NumberScanner::LastDigitExponent, when `number`
  bool not_finite = false;  // the field spells an infinity or a NaN ("Inf", "-inf", "Infinity",
                            // "NaN", any case; read as 0), or a number beyond the range of Real
};

// ReadNumberField, also telling what the field held. The same bytes are read and
// the same value returned.
Real ReadNumberField(ByteReader& in, NumberFieldFacts& facts);
