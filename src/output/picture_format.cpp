#include "output/picture_format.h"

#include <cstring>

#include "output/decimal_digits.h"

// Choices for masks and values that the system's own masks never produce:
// - Only '#', '.' and '^' are special; every other character ('_', '+', '*', '$',
//   ',', '!', '&', '\', ...) is literal text.
// - A '.' directly after a field's integer '#' run is the field's point even when
//   no '#' follows it ("##." shows "12."). A field without a point shows none, and
//   its width has no position for it.
// - A '^' run of fewer than 3 or more than 6 is not part of the field: it stays
//   literal text and the field has no exponent.
// - Fields with 0 or 1 integer positions: when the sign position leaves fewer
//   than none, the field shows no integer digit (a single '0' stands before the
//   point) and simply grows by what it needs. An exponent field left with no digit
//   position at all (I <= 1, D = 0) shows one integer digit.
// - Digit positions beyond the 19 digits of the digit string show '0'.
// - A mask without a field shows no value: the result is the mask text, once.
//   An empty mask gives an empty result.
// - Infinities and NaNs show "INF", "-INF" or "NAN", right-aligned in the
//   mask's field width.
// - Results are never cut, however long.

namespace {

constexpr long long kLowestFixedExponent = -18;  // E below this is taken as -18 in fixed fields
constexpr long long kSignificandDigits = 18;     // the digits of N; the 19th is always '0'

int DecimalLength(long long v) {
  int n = 1;
  while (v >= 10) {
    v /= 10;
    ++n;
  }
  return n;
}

}  // namespace

// The digits come from DecimalDigits(x, 19): the 18 digits of N and a '0'. The
// field's digit string is that, with -E '0' characters in front when a fixed field
// shows a value below 0.1 (kept as a count, not as characters), and '0' beyond it.
// The kept part of the string after rounding is described as: `zeros` '0'
// characters, then the integer `kept_value` written with `kept_width` digits,
// then '0' characters to the end.
void AppendPictureField(std::string& out, const PictureField& field, Real x) {
  const DecimalSignificand d = DecimalDigitsOf(x);
  long long width = field.width;

  if (d.kind != DigitKind::kFinite) {
    char text[4];
    const int len = NonFiniteText(d.negative, d.kind, text);
    if (width > len) out.append(static_cast<std::size_t>(width - len), ' ');
    out.append(text, static_cast<std::size_t>(len));
    return;
  }

  long long integer_positions = field.integer_positions;
  const long long decimals = field.decimal_positions;
  int exponent_width = field.exponent_width;
  bool exponent_field = exponent_width > 0;
  long long e = d.exponent;

  if (!exponent_field && e < kLowestFixedExponent) e = kLowestFixedExponent;
  if (exponent_field || d.negative) integer_positions = integer_positions - 1;  // the sign position

  long long shown_integers = 0;  // L
  long long front_zeros = 0;     // '0' characters put in front of the digit string
  if (!exponent_field) {
    if (e >= 0 && e + decimals > kSignificandDigits + 1) {
      // More digits than the field can show: it becomes an exponent field.
      shown_integers = integer_positions > 0 ? integer_positions : 0;
      exponent_width = 4;
      if (e - shown_integers > 99) exponent_width = 5;
      if (e - shown_integers > 999) exponent_width = 6;
      width = width + exponent_width;
      exponent_field = true;
    } else if (e >= 0) {
      shown_integers = e;
      if (shown_integers > integer_positions) {
        width = width + (shown_integers - integer_positions);
        integer_positions = shown_integers;
      }
    } else {
      front_zeros = -e;  // 1..18
      shown_integers = 0;
      e = 0;
    }
  } else {
    shown_integers = integer_positions > 0 ? integer_positions : 0;
  }
  if (exponent_field && shown_integers + decimals == 0) shown_integers = 1;
  long long power = exponent_field ? e - shown_integers : 0;  // P

  // Rounding on the digit string: its first L + D characters are kept. The
  // character after them decides: above '5' up; '5' up when any later character
  // is not '0', or else (an exact half on the string) when the last kept digit is
  // odd. In terms of N: with j digits of N kept, the rest of N against half a unit.
  const long long kept = shown_integers + decimals;
  const long long j = kept - front_zeros;  // digits of N among the kept characters
  long long zeros = front_zeros;
  std::uint64_t kept_value = 0;
  int kept_width = 0;
  bool carry_out = false;
  if (d.significand == 0 || j < 0) {
    zeros = kept;  // all kept characters are '0'; the rounding character is a '0' too
  } else if (j >= kSignificandDigits) {
    kept_value = d.significand;
    kept_width = static_cast<int>(kSignificandDigits);
  } else {
    const std::uint64_t unit = kUint64PowersOfTen[kSignificandDigits - j];
    kept_value = d.significand / unit;
    const std::uint64_t rest = d.significand % unit;
    const std::uint64_t half = unit / 2;
    kept_width = static_cast<int>(j);
    // With j = 0 no digit of N is kept: the last kept character is a '0' in
    // front, or there is none, and counts as even.
    if (rest > half || (rest == half && (kept_value & 1u) != 0)) {
      ++kept_value;
      if (kept_value == kUint64PowersOfTen[j]) {  // the carry leaves the digits of N
        if (zeros > 0) {
          --zeros;  // the last '0' in front becomes '1'
          ++kept_width;
        } else {
          carry_out = true;
        }
      }
    }
  }
  if (carry_out) {
    // The carry runs out of the first character: '1' followed by zeros.
    zeros = 0;
    kept_value = 1;
    kept_width = 1;
    if (exponent_field) {
      power = power + 1;
    } else {
      shown_integers = shown_integers + 1;  // the digits now read '1' and L - 1 + D zeros
      if (shown_integers > integer_positions) width = width + 1;
    }
  }

  // Exponent text: 'E', its sign, |P| in X - 2 digits, X growing as needed.
  const long long magnitude = power < 0 ? -power : power;
  int exponent_digits = 0;
  if (exponent_field) {
    exponent_digits = exponent_width - 2;
    const int needed = DecimalLength(magnitude);
    while (needed > exponent_digits) {
      ++exponent_width;
      ++width;
      ++exponent_digits;
    }
  }

  // Assemble right-aligned in W: sign, the L integer digits (or one '0'), the
  // point, the D decimals, the exponent text. Written straight into out.
  const long long integer_chars = shown_integers > 0 ? shown_integers : 1;
  const long long text_length = (d.negative ? 1 : 0) + integer_chars + (field.has_point ? 1 : 0) + decimals +
                                (exponent_field ? 2 + exponent_digits : 0);
  const long long pad = width > text_length ? width - text_length : 0;
  const std::size_t old_size = out.size();
  out.resize(old_size + static_cast<std::size_t>(pad + text_length), '0');
  char* p = out.data() + old_size;
  std::memset(p, ' ', static_cast<std::size_t>(pad));
  p += pad;
  if (d.negative) *p++ = '-';
  char* const integer_start = p;  // '0' fill already stands for every digit
  p += integer_chars;
  if (field.has_point) *p++ = '.';
  char* const decimal_start = p;
  p += decimals;
  if (kept_width > 0) {
    // Kept position i is integer_start[i] below L and decimal_start[i - L] from
    // L on; the digits of kept_value stand at positions zeros .. zeros + width - 1.
    WriteDigitRun(kept_value, kept_width, shown_integers - zeros, integer_start, zeros,
                  (decimal_start - integer_start) + zeros - shown_integers);
  }
  if (exponent_field) {
    *p++ = 'E';
    *p++ = power < 0 ? '-' : '+';
    long long v = magnitude;
    for (int i = exponent_digits - 1; i >= 0; --i) {
      p[i] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
    p += exponent_digits;
  }
}

PictureMask::PictureMask(std::string_view mask) : mask_(mask) {
  const std::size_t size = mask_.size();
  std::size_t pos = 0;
  while (pos < size) {
    const char c = mask_[pos];
    const bool opens = c == '#' || (c == '.' && pos + 1 < size && mask_[pos + 1] == '#');
    if (!opens) {
      ++pos;
      continue;
    }
    PictureField f;
    f.start = pos;
    while (pos < size && mask_[pos] == '#') {
      ++f.integer_positions;
      ++pos;
    }
    if (pos < size && mask_[pos] == '.') {
      f.has_point = true;
      ++pos;
      while (pos < size && mask_[pos] == '#') {
        ++f.decimal_positions;
        ++pos;
      }
    }
    std::size_t run = 0;
    while (pos + run < size && mask_[pos + run] == '^') ++run;
    if (run >= 3 && run <= 6) {
      f.exponent_width = static_cast<int>(run);
      pos += run;
    }
    f.end = pos;
    f.width = f.integer_positions + (f.has_point ? 1 : 0) + f.decimal_positions + f.exponent_width;
    fields_.push_back(f);
  }
}

void PictureMask::Append(std::string& out, const Real* values, std::size_t count) const {
  if (count == 0) return;
  if (fields_.empty()) {
    out.append(mask_);
    return;
  }
  const std::string_view mask = mask_;
  std::size_t cursor = 0;
  std::size_t next = 0;  // index of the next field
  for (std::size_t v = 0; v < count; ++v) {
    const PictureField& f = fields_[next];
    out.append(mask.substr(cursor, f.start - cursor));
    AppendPictureField(out, f, values[v]);
    ++next;
    if (next < fields_.size()) {
      out.append(mask.substr(f.end, fields_[next].start - f.end));
      cursor = fields_[next].start;
    } else {
      out.append(mask.substr(f.end));
      cursor = 0;
      next = 0;
    }
  }
}

std::string PictureFormat(std::string_view mask, std::initializer_list<Real> values) {
  std::string out;
  PictureMask(mask).Append(out, values.begin(), values.size());
  return out;
}

namespace {

// The general path for the clone file's mask: the values the fast path leaves.
std::size_t CloneMaskValueByMask(char* out, Real x) {
  static const PictureMask mask(kCloneFileMask);
  std::string text;
  mask.Append(text, &x, 1);
  const std::size_t n = text.size() < kCloneMaskRoom ? text.size() : kCloneMaskRoom;  // 27 at most
  std::memcpy(out, text.data(), n);
  return n;
}

}  // namespace

std::size_t WriteCloneMaskValue(char* out, const Real& x) {
  DecimalSignificand d;
  if (!DecimalDigitsFast(x, d)) d = DecimalDigitsInReal(x);
  // In the exponent field L = 1: the exponent shown is P = E - 1 (0 for zero).
  const int power = d.exponent - 1;
  if (d.kind != DigitKind::kFinite || power > 99 || power < -99) return CloneMaskValueByMask(out, x);
  // Sign position (the one blank of padding for a positive value), d1, '.', d2 ..
  // d18, "E+xx" or "E-xx", the mask's blank. Zero has N = 0: all digits '0'.
  const std::uint64_t n = d.significand;
  const std::uint32_t top = static_cast<std::uint32_t>(n / 10000000000000000ull);  // d1 d2
  const std::uint64_t rest = n % 10000000000000000ull;
  out[0] = d.negative ? '-' : ' ';
  out[1] = static_cast<char>('0' + top / 10);
  out[2] = '.';
  out[3] = static_cast<char>('0' + top % 10);
  WriteSixteenDigits(out + 4, rest);  // d3 .. d18
  const unsigned magnitude = static_cast<unsigned>(power < 0 ? -power : power);
  out[20] = 'E';
  out[21] = power < 0 ? '-' : '+';
  out[22] = static_cast<char>('0' + magnitude / 10);
  out[23] = static_cast<char>('0' + magnitude % 10);
  out[24] = ' ';
  return 25;
}
