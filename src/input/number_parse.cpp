/*
 * Turns text into a Real with a state machine that takes one byte at a time and keeps only
 * counters and accumulated digits, so a number of any length needs no storage. Feed chooses
 * between a decimal number and a radix integer at the first byte after the leading blanks, and the
 * byte that ends the number parks the scanner in kDone. Finish computes the value from the
 * counters; LastDigitExponent and OutOfRange work from the same ones. ReadNumberField cuts one
 * field out of a ByteReader into a fixed buffer and scans that, while ParseNumber scans text
 * already in memory.
 */
#include "input/number_parse.h"

#include "core/power_of_ten.h"

namespace {

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// The digit value of c in the given radix, or -1.
int RadixDigit(unsigned char c, int radix) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  // The limit refuses digits too large for the radix: '8' gives v = 8, and 8 < 8 fails in octal,
  // so it ends the number. A v of -1 passes through unchanged.
  return v < radix ? v : -1;
}

// True when a text spells an infinity or a NaN the way other programs write them:
// an optional sign, then "inf" or "nan" in any case (what follows is not looked at).
bool SpellsNotFinite(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  // i never exceeds the size, so this unsigned subtraction cannot wrap, and the three reads below
  // stay inside the text.
  if (text.size() - i < 3) return false;
  char word[3];
  for (int k = 0; k < 3; ++k) word[k] = static_cast<char>(text[i + k] | 0x20);  // lower case for letters
  return std::string_view(word, 3) == "inf" || std::string_view(word, 3) == "nan";
}

}  // namespace

bool NumberScanner::FeedRadixDigit(unsigned char c) {
  const int d = RadixDigit(c, radix_);
  if (d < 0) return false;
  // Only the first digit decides this: in FinishRadix &H0FFFF stays 65535, where &HFFFF becomes
  // -1.
  if (radix_digits_ == 0) radix_leading_zero_ = c == '0';
  ++radix_digits_;
  if (!radix_too_wide_) {
    const int per_digit = radix_ == 16 ? 4 : radix_ == 8 ? 3 : 1;
    // Leading zeros take no bits, and the first nonzero digit counts only its significant ones.
    // Octal 1 followed by 21 digits is 1 + 63 = 64 bits and fits; 2 followed by 21 digits needs 65
    // and does not.
    if (radix_value_ == 0) {
      radix_bits_ = 0;
      for (int t = d; t; t >>= 1) ++radix_bits_;
    } else {
      radix_bits_ += per_digit;
    }
    if (radix_bits_ > 64) radix_too_wide_ = true;  // the value is then 0
    else radix_value_ = (radix_value_ << per_digit) | static_cast<std::uint64_t>(d);
  }
  return true;
}

bool NumberScanner::Feed(unsigned char c) {
  switch (state_) {
    case State::kLeading:
      if (c == ' ' || c == '\t' || c == '\n') return true;
      if (c == '&') {
        radix_mode_ = true;
        state_ = State::kRadixStart;
        return true;
      }
      state_ = State::kMantissa;
      if (c == '+' || c == '-') {
        negative_ = c == '-';
        return true;
      }
      // The byte is not used up yet: the new state must see it, or the number would lose its first
      // digit or its point.
      return Feed(c);
    case State::kMantissa:
      if (IsDigit(c)) {
        any_digit_ = true;
        if (nd_ == 0 && c == '0') {
          if (seen_point_) --point_;  // not significant; between the point and the first digit
        } else {
          // From the 19th significant digit on only nd_ grows. That keeps the mantissa from
          // overflowing, while the dropped digits still count towards the number's size.
          if (nd_ < 18) mantissa_ = mantissa_ * 10 + (c - '0');
          ++nd_;
        }
        return true;
      }
      if (c == '.' && !seen_point_) {
        seen_point_ = true;
        point_ = nd_;
        return true;
      }
      // A letter marks an exponent only after a digit, so "E5" holds no number. "1E" reads as 1,
      // because exponent_ is still 0.
      if (any_digit_ && (c == 'E' || c == 'e' || c == 'D' || c == 'd')) {
        state_ = State::kExponentSign;
        return true;
      }
      break;  // a second '.' or any other character ends the number
    case State::kExponentSign:
      if (c == '+' || c == '-') {
        exponent_negative_ = c == '-';
        state_ = State::kExponentDigits;
        return true;
      }
      state_ = State::kExponentDigits;
      return Feed(c);
    case State::kExponentDigits:
      if (IsDigit(c)) {
        exponent_ = exponent_ * 10 + (c - '0');
        if (exponent_ > 9999) exponent_ = 9999;
        return true;
      }
      break;
    case State::kRadixStart:
      state_ = State::kRadixDigits;
      switch (c) {
        case 'H': case 'h': radix_ = 16; return true;
        case 'O': case 'o': case 'Q': case 'q': radix_ = 8; return true;
        case 'B': case 'b': radix_ = 2; return true;
        default: return Feed(c);  // radix 8, and c is the first digit
      }
    case State::kRadixDigits:
      if (FeedRadixDigit(c)) return true;
      if (radix_digits_ > 0) {
        if (c == '%') break;
        if (c == '&') {
          ampersands_ = 1;
          state_ = State::kRadixAmpersand;
          return true;
        }
        if (c == '?') {
          questions_ = 1;
          state_ = State::kRadixQuestion;
          return true;
        }
      }
      break;
    case State::kRadixAmpersand:
      if (c == '&') ampersands_ = 2;
      break;
    case State::kRadixQuestion:
      if (c == '?' && questions_ < 3) {
        ++questions_;
        if (questions_ < 3) return true;
      }
      break;
    case State::kDone:
      break;
  }
  state_ = State::kDone;
  return false;
}

bool NumberScanner::FeedText(std::string_view text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const end = p + text.size();
  while (p < end) {
    // Feed's steps for a digit in these two states, byte by byte.
    if (state_ == State::kMantissa) {
      for (; p < end && IsDigit(*p); ++p) {
        any_digit_ = true;
        if (nd_ == 0 && *p == '0') {
          if (seen_point_) --point_;
        } else {
          if (nd_ < 18) mantissa_ = mantissa_ * 10 + (*p - '0');
          ++nd_;
        }
      }
    } else if (state_ == State::kExponentDigits) {
      for (; p < end && IsDigit(*p); ++p) {
        exponent_ = exponent_ * 10 + (*p - '0');
        if (exponent_ > 9999) exponent_ = 9999;
      }
    }
    if (p == end) break;
    // A byte the loops did not take may change the state; the next turn then enters the loop that
    // fits it.
    if (!Feed(*p++)) return false;
  }
  return true;
}

Real NumberScanner::FinishRadix() const {
  if (radix_digits_ == 0 || radix_too_wide_) return 0;
  const std::uint64_t value = radix_value_;
  std::int64_t result = static_cast<std::int64_t>(value);
  if (questions_ > 0) {
    if (value >> 63) return 0;
  } else if (!radix_leading_zero_) {
    // Without a type suffix a value that fills 16 or 32 bits is a negative short or long.
    if (value <= 0xFFFFu && (value & 0x8000u) && ampersands_ == 0) {
      // &HFFFF gives 65535 - 65536 = -1, while &HFFFF& stays 65535.
      result = static_cast<std::int64_t>(value) - 65536;
    } else if (value > 0xFFFFu && value <= 0xFFFFFFFFu && (value & 0x80000000u) && ampersands_ < 2) {
      // A single ampersand still means a signed 32-bit value: &HFFFFFFFF& is -1, and &HFFFFFFFF&&
      // is 4294967295.
      result = static_cast<std::int64_t>(value) - (std::int64_t(1) << 32);
    }
  }
  return static_cast<Real>(result);
}

Real NumberScanner::FinishDecimal() const {
  if (!any_digit_ || nd_ == 0) return negative_ ? -Real(0) : Real(0);
  const std::int64_t point = seen_point_ ? point_ : nd_;
  // The value's size lies from 10^(magnitude-1) up to, but not including, 10^magnitude: 123.45
  // gives 3, 0.00123 gives -2.
  const std::int64_t magnitude = point + (exponent_negative_ ? -exponent_ : exponent_);
  Real value;
  if (magnitude >= 4933) {
    value = 0x1p127L;  // the value is at least 10^4932
  } else if (magnitude <= -4933) {
    value = 0;
  } else {
    // The power that puts the point back: 123.45 has q = 3 - 5 = -2, so 12345 / 10^2. A 20-digit
    // integer has q = 20 - 18 = 2, so its first 18 digits times 100.
    const std::int64_t q = magnitude - (nd_ < 18 ? nd_ : 18);
    const Real m = static_cast<Real>(mantissa_);  // exact: 18 digits < 2^64
    if (q == 0) {
      value = m;
    } else {
      // One rounded operation; an infinite power divides to 0.
      const Real p = ScaleByPowerOfTen(1, static_cast<int>(q > 0 ? q : -q));
      value = q > 0 ? m * p : m / p;
    }
  }
  return negative_ ? -value : value;
}

std::int64_t NumberScanner::LastDigitExponent() const {
  if (radix_mode_) return 0;
  const std::int64_t point = seen_point_ ? point_ : nd_;
  const std::int64_t exponent = exponent_negative_ ? -exponent_ : exponent_;
  // The same sum as q in FinishDecimal: "12.50" gives 2 + 0 - 4 = -2.
  return point + exponent - (nd_ < 18 ? nd_ : 18);
}

bool NumberScanner::OutOfRange() const {
  if (radix_mode_ || !any_digit_ || nd_ == 0) return false;
  const std::int64_t point = seen_point_ ? point_ : nd_;
  // This limit must stay equal to FinishDecimal's, or a field could return 2^127 without being
  // reported as not finite.
  return point + (exponent_negative_ ? -exponent_ : exponent_) >= 4933;
}

Real NumberScanner::Finish() const { return radix_mode_ ? FinishRadix() : FinishDecimal(); }

Real ParseNumber(std::string_view text) {
  NumberScanner scanner;
  scanner.FeedText(text);
  return scanner.Finish();
}

Real ReadNumberField(ByteReader& in, NumberFieldFacts& facts) {
  facts = NumberFieldFacts{};
  constexpr int kCtrlZ = 26;
  while (in.Peek() == ' ') in.Get();
  int c = in.Peek();
  // A Ctrl-Z is only peeked at, so every later call stops here again and returns 0 with default
  // facts.
  if (c == ByteReader::kEnd || c == kCtrlZ) return 0;

  char field[255];
  std::size_t stored = 0;
  bool separator = false;  // the field ended at a comma, blank or CR, or is full
  for (;;) {
    c = in.Peek();
    if (c == ByteReader::kEnd || c == kCtrlZ) break;
    if (c == ',' || c == ' ' || c == '\r') {
      separator = true;
      break;
    }
    in.Get();
    // Dropped without ending the field or filling the buffer: "1", TAB, "2" reads as 12.
    if (c == '\t' || c == '\n') continue;
    field[stored++] = static_cast<char>(c);
    // A full buffer ends the field in the middle of its text; the bytes after it become the next
    // field.
    if (stored == sizeof field) {
      separator = true;
      break;
    }
  }
  if (separator) {
    // Blanks around a comma or before a CR belong to one separator: "1 , 2" is two fields, but
    // "1,,2" is three, the middle one empty and read as 0.
    for (c = in.Peek(); c == ' ' || c == '\t' || c == '\n'; c = in.Peek()) in.Get();
    if (c == ',') {
      in.Get();
    } else if (c == '\r') {
      in.Get();
      if (in.Peek() == '\n') in.Get();
    }
  }
  const std::string_view text(field, stored);
  NumberScanner scanner;
  for (char ch : text) {
    if (!scanner.Feed(static_cast<unsigned char>(ch))) break;
  }
  facts.number = scanner.HeldDigits();
  if (facts.number) facts.last_digit_exponent = scanner.LastDigitExponent();
  // "Inf" holds no digit, so it reads as 0 with `number` false; only this flag tells it from other
  // text without a number.
  facts.not_finite = scanner.OutOfRange() || SpellsNotFinite(text);
  return scanner.Finish();
}

Real ReadNumberField(ByteReader& in) {
  NumberFieldFacts facts;
  return ReadNumberField(in, facts);
}
