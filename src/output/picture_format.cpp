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

// The digits come from DecimalDigits(x, 19): the 18 digits of N and a '0'. The
// field's digit string is that, with -E '0' characters in front when a fixed field
// shows a value below 0.1 (kept as a count, not as characters), and '0' beyond it.

// How one finite value stands in its field.
struct FieldLayout {
  long long width = 0;              // W, grown by what the value needs
  long long integer_positions = 0;  // I less the sign position; a wide whole number's E
  long long decimals = 0;           // D
  long long shown_integers = 0;     // L: characters of the digit string before the point
  long long front_zeros = 0;        // '0' characters put in front of the digit string
  bool exponent_field = false;
  int exponent_width = 0;  // X: 'E', its sign and the exponent's digits
  long long power = 0;     // P: the exponent shown (exponent layouts only)
};

// What every layout starts from: the mask's counts, the sign position taken from
// the integer positions in an exponent field and for a negative value.
FieldLayout StartLayout(const PictureField& field, const DecimalSignificand& d) {
  FieldLayout f;
  f.width = field.width;
  f.integer_positions = field.integer_positions;
  f.decimals = field.decimal_positions;
  f.exponent_width = field.exponent_width;
  if (field.exponent_width > 0 || d.negative) f.integer_positions = f.integer_positions - 1;
  return f;
}

// The exponent layouts, the mask's own and a fixed field's switched one: L is what
// the integer positions leave, or one digit when the field would show none at all;
// the exponent shown is P = E - L.
void FinishExponentLayout(FieldLayout& f, long long e) {
  f.exponent_field = true;
  f.shown_integers = f.integer_positions > 0 ? f.integer_positions : 0;
  if (f.shown_integers + f.decimals == 0) f.shown_integers = 1;
  f.power = e - f.shown_integers;
}

// A mask with an exponent field ('^' run).
FieldLayout ExponentLayout(const PictureField& field, const DecimalSignificand& d) {
  FieldLayout f = StartLayout(field, d);
  FinishExponentLayout(f, d.exponent);
  return f;
}

// A mask without an exponent field: a whole number widens the integer positions
// to its E digits; a value below 1 shows '0' characters in front of its digits
// (E below -18 is taken as -18). A value with more digits than the digit string
// holds (E + D > 19) is shown in an exponent field of 4 to 6 characters instead,
// the width that the exponent before the rounding needs.
FieldLayout FixedLayout(const PictureField& field, const DecimalSignificand& d) {
  FieldLayout f = StartLayout(field, d);
  long long e = d.exponent;
  if (e < kLowestFixedExponent) e = kLowestFixedExponent;
  if (e >= 0 && e + f.decimals > kSignificandDigits + 1) {
    const long long shown = f.integer_positions > 0 ? f.integer_positions : 0;
    f.exponent_width = 4;
    if (e - shown > 99) f.exponent_width = 5;
    if (e - shown > 999) f.exponent_width = 6;
    f.width = f.width + f.exponent_width;
    FinishExponentLayout(f, e);
  } else if (e >= 0) {
    f.shown_integers = e;
    if (f.shown_integers > f.integer_positions) {
      f.width = f.width + (f.shown_integers - f.integer_positions);
      f.integer_positions = f.shown_integers;
    }
  } else {
    f.front_zeros = -e;  // 1..18
    f.shown_integers = 0;
  }
  return f;
}

// The kept part of the digit string after rounding: `zeros` '0' characters, then
// the integer `value` written with `digits` digits, then '0' characters to the end.
struct KeptDigits {
  long long zeros = 0;
  std::uint64_t value = 0;
  int digits = 0;
  bool carry_out = false;  // the carry ran out of the first character
};

// Rounding on the digit string: its first `kept` characters stay. The character
// after them decides: above '5' up; '5' up when any later character is not '0',
// or else (an exact half on the string) when the last kept digit is odd. In terms
// of N: with j digits of N kept, the rest of N against half a unit.
KeptDigits RoundDigitString(std::uint64_t significand, long long kept, long long front_zeros) {
  KeptDigits k;
  const long long j = kept - front_zeros;  // digits of N among the kept characters
  k.zeros = front_zeros;
  if (significand == 0 || j < 0) {
    k.zeros = kept;  // all kept characters are '0'; the rounding character is a '0' too
  } else if (j >= kSignificandDigits) {
    k.value = significand;
    k.digits = static_cast<int>(kSignificandDigits);
  } else {
    const std::uint64_t unit = kUint64PowersOfTen[kSignificandDigits - j];
    k.value = significand / unit;
    const std::uint64_t rest = significand % unit;
    const std::uint64_t half = unit / 2;
    k.digits = static_cast<int>(j);
    // With j = 0 no digit of N is kept: the last kept character is a '0' in
    // front, or there is none, and counts as even.
    if (rest > half || (rest == half && (k.value & 1u) != 0)) {
      ++k.value;
      if (k.value == kUint64PowersOfTen[j]) {  // the carry leaves the digits of N
        if (k.zeros > 0) {
          --k.zeros;  // the last '0' in front becomes '1'
          ++k.digits;
        } else {
          k.carry_out = true;
        }
      }
    }
  }
  return k;
}

// The carry that ran out of the first character: the kept characters read '1'
// followed by zeros. An exponent field shows a power one higher; a fixed field one
// integer digit more, which widens it when the integer positions are full.
void TakeCarryOut(FieldLayout& f, KeptDigits& k) {
  k.zeros = 0;
  k.value = 1;
  k.digits = 1;
  if (f.exponent_field) {
    f.power = f.power + 1;
  } else {
    f.shown_integers = f.shown_integers + 1;  // the digits now read '1' and L - 1 + D zeros
    if (f.shown_integers > f.integer_positions) f.width = f.width + 1;
  }
}

// The exponent text: 'E', its sign, |P| in X - 2 digits, X (and W with it) growing
// as |P| needs. Returns the number of digits; 0 without an exponent.
int WidenForExponent(FieldLayout& f) {
  if (!f.exponent_field) return 0;
  const long long magnitude = f.power < 0 ? -f.power : f.power;
  int exponent_digits = f.exponent_width - 2;
  const int needed = DecimalLength(magnitude);
  while (needed > exponent_digits) {
    ++f.exponent_width;
    ++f.width;
    ++exponent_digits;
  }
  return exponent_digits;
}

// Assembles the field right-aligned in W: sign, the L integer digits (or one '0'),
// the point, the D decimals, the exponent text. Written straight into out.
void AppendLaidOut(std::string& out, const FieldLayout& f, const KeptDigits& k, bool negative, bool has_point,
                   int exponent_digits) {
  const long long integer_chars = f.shown_integers > 0 ? f.shown_integers : 1;
  const long long text_length = (negative ? 1 : 0) + integer_chars + (has_point ? 1 : 0) + f.decimals +
                                (f.exponent_field ? 2 + exponent_digits : 0);
  const long long pad = f.width > text_length ? f.width - text_length : 0;
  const std::size_t old_size = out.size();
  out.resize(old_size + static_cast<std::size_t>(pad + text_length), '0');
  char* p = out.data() + old_size;
  std::memset(p, ' ', static_cast<std::size_t>(pad));
  p += pad;
  if (negative) *p++ = '-';
  char* const integer_start = p;  // '0' fill already stands for every digit
  p += integer_chars;
  if (has_point) *p++ = '.';
  char* const decimal_start = p;
  p += f.decimals;
  if (k.digits > 0) {
    // Kept position i is integer_start[i] below L and decimal_start[i - L] from
    // L on; the digits of k.value stand at positions zeros .. zeros + digits - 1.
    WriteDigitRun(k.value, k.digits, f.shown_integers - k.zeros, integer_start, k.zeros,
                  (decimal_start - integer_start) + k.zeros - f.shown_integers);
  }
  if (f.exponent_field) {
    const long long magnitude = f.power < 0 ? -f.power : f.power;
    *p++ = 'E';
    *p++ = f.power < 0 ? '-' : '+';
    long long v = magnitude;
    for (int i = exponent_digits - 1; i >= 0; --i) {
      p[i] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
  }
}

// INF, -INF or NAN, right-aligned in the mask's field width.
void AppendNonFinite(std::string& out, long long width, const DecimalSignificand& d) {
  char text[4];
  const int len = NonFiniteText(d.negative, d.kind, text);
  if (width > len) out.append(static_cast<std::size_t>(width - len), ' ');
  out.append(text, static_cast<std::size_t>(len));
}

}  // namespace

void AppendPictureField(std::string& out, const PictureField& field, Real x) {
  const DecimalSignificand d = DecimalDigitsOf(x);
  if (d.kind != DigitKind::kFinite) {
    AppendNonFinite(out, field.width, d);
    return;
  }
  FieldLayout layout = field.exponent_width > 0 ? ExponentLayout(field, d) : FixedLayout(field, d);
  KeptDigits kept = RoundDigitString(d.significand, layout.shown_integers + layout.decimals, layout.front_zeros);
  if (kept.carry_out) TakeCarryOut(layout, kept);
  const int exponent_digits = WidenForExponent(layout);
  AppendLaidOut(out, layout, kept, d.negative, field.has_point, exponent_digits);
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
