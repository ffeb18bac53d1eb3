#include "input/number_parse.h"

#include <cstdint>
#include <string>

#include "core/power_of_ten.h"

namespace {

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// The digit value of c in the given radix, or -1.
int RadixDigit(unsigned char c, int radix) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  return v < radix ? v : -1;
}

// '&' radix integer; text starts just after the '&'.
Real ParseRadixInteger(std::string_view text) {
  std::size_t i = 0;
  int radix = 8;
  if (i < text.size()) {
    switch (text[i]) {
      case 'H': case 'h': radix = 16; ++i; break;
      case 'O': case 'o': case 'Q': case 'q': radix = 8; ++i; break;
      case 'B': case 'b': radix = 2; ++i; break;
      default: break;  // radix 8, and the character is read as the first digit
    }
  }
  const std::size_t first = i;
  std::uint64_t value = 0;
  int bits = 0;  // significant bits so far
  bool too_wide = false;
  const int bits_per_digit = radix == 16 ? 4 : radix == 8 ? 3 : 1;
  while (i < text.size()) {
    int d = RadixDigit(static_cast<unsigned char>(text[i]), radix);
    if (d < 0) break;
    if (!too_wide) {
      if (value == 0) {
        bits = 0;
        for (int t = d; t; t >>= 1) ++bits;
      } else {
        bits += bits_per_digit;
      }
      if (bits > 64) too_wide = true;
      else value = (value << bits_per_digit) | static_cast<std::uint64_t>(d);
    }
    ++i;
  }
  if (i == first || too_wide) return 0;
  const bool leading_zero = text[first] == '0';

  // Suffixes: "%", "&", "&&", "?", "??", "???".
  int ampersands = 0, questions = 0;
  if (i < text.size() && text[i] == '%') {
    ++i;
  } else if (i < text.size() && text[i] == '&') {
    ampersands = 1;
    if (i + 1 < text.size() && text[i + 1] == '&') ampersands = 2;
  } else {
    while (i < text.size() && text[i] == '?' && questions < 3) { ++i; ++questions; }
  }

  std::int64_t result = static_cast<std::int64_t>(value);
  if (questions > 0) {
    if (value >> 63) return 0;
  } else if (!leading_zero) {
    if (value <= 0xFFFFu && (value & 0x8000u) && ampersands == 0) {
      result = static_cast<std::int64_t>(value) - 65536;
    } else if (value > 0xFFFFu && value <= 0xFFFFFFFFu && (value & 0x80000000u) && ampersands < 2) {
      result = static_cast<std::int64_t>(value) - (std::int64_t(1) << 32);
    }
  }
  return static_cast<Real>(result);
}

}  // namespace

Real ParseNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  if (i < text.size() && text[i] == '&') return ParseRadixInteger(text.substr(i + 1));

  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }

  // Mantissa. nd and the point position are 64-bit: a line may hold billions of digits.
  std::uint64_t mantissa = 0;  // the first 18 significant digits, exactly
  std::int64_t nd = 0;         // significant digits seen
  std::int64_t point = 0;      // significant digits before the point
  bool seen_point = false;
  bool any_digit = false;
  for (; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (IsDigit(c)) {
      any_digit = true;
      if (nd == 0 && c == '0') {
        if (seen_point) --point;  // a zero between the point and the first significant digit
        continue;
      }
      if (nd < 18) mantissa = mantissa * 10 + (c - '0');
      ++nd;
    } else if (c == '.' && !seen_point) {
      seen_point = true;
      point = nd;
    } else {
      break;  // a second '.' or any other character ends the mantissa
    }
  }
  if (!seen_point) point = nd;
  if (!any_digit) return negative ? -Real(0) : Real(0);

  // Exponent: a letter, an optional sign, digits; its value stops growing at 9999.
  std::int64_t t = 0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    ++i;
    bool exponent_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      exponent_negative = text[i] == '-';
      ++i;
    }
    for (; i < text.size() && IsDigit(static_cast<unsigned char>(text[i])); ++i) {
      t = t * 10 + (text[i] - '0');
      if (t > 9999) t = 9999;
    }
    if (exponent_negative) t = -t;
  }

  if (nd == 0) return negative ? -Real(0) : Real(0);  // only zeros

  Real value;
  const std::int64_t magnitude = point + t;  // the value lies in [10^(magnitude-1), 10^magnitude)
  if (magnitude >= 4933) {
    value = 0x1p127L;  // at least 10^4932: beyond what the system reads
  } else if (magnitude <= -4933) {
    value = 0;
  } else {
    const std::int64_t q = magnitude - (nd < 18 ? nd : 18);
    const Real m = static_cast<Real>(mantissa);  // exact: at most 18 digits < 2^64
    if (q == 0) {
      value = m;
    } else {
      const Real p = ScaleByPowerOfTen(1, static_cast<int>(q > 0 ? q : -q));
      value = q > 0 ? m * p : m / p;  // an infinite p divides to 0
    }
  }
  return negative ? -value : value;
}

Real ReadNumberField(ByteReader& in) {
  constexpr int kCtrlZ = 26;
  while (in.Peek() == ' ') in.Get();
  int c = in.Peek();
  if (c == ByteReader::kEnd || c == kCtrlZ) return 0;

  char field[255];
  std::size_t stored = 0;
  bool separator = false;  // the field ended at a comma, blank or CR (or was full)
  for (;;) {
    c = in.Peek();
    if (c == ByteReader::kEnd || c == kCtrlZ) break;
    if (c == ',' || c == ' ' || c == '\r') { separator = true; break; }
    in.Get();
    if (c == '\t' || c == '\n') continue;
    field[stored++] = static_cast<char>(c);
    if (stored == sizeof field) { separator = true; break; }
  }
  if (separator) {
    for (c = in.Peek(); c == ' ' || c == '\t' || c == '\n'; c = in.Peek()) in.Get();
    if (c == ',') {
      in.Get();
    } else if (c == '\r') {
      in.Get();
      if (in.Peek() == '\n') in.Get();
    }
  }
  return ParseNumber(std::string_view(field, stored));
}
