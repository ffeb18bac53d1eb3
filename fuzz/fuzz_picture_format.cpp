// PictureFormat with arbitrary masks and values.
//
// Input: one byte (the number of values, 1 to 4), 10 bytes per value (an 80-bit
// pattern; invalid x87 encodings become NaN through one multiplication, as any
// arithmetic makes them), the rest is the mask.
//
// Properties: the fields lie in the mask in order, each starting at '#' or at '.'
// before '#'; the result is the mask walk (text before the field, the field, the
// text after it, back to the mask's start after the last field); a field text is
// never narrower than the mask's field and is made only of blanks, a sign,
// digits, the point and an exponent; a finite value reads back (ParseNumber) to
// within half a unit of its last shown digit, apart from the 18 digits the
// digit generation keeps.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "input/number_parse.h"
#include "output/picture_format.h"

namespace {

// Blanks, then [-] digits [. digits] [E sign digits]; gives the decimal count and
// the exponent shown.
bool FieldShape(std::string_view text, long long& decimals, long long& exponent) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i < text.size() && text[i] == '-') ++i;
  const std::size_t digits_start = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  if (i == digits_start) return false;
  decimals = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++decimals;
  }
  exponent = 0;
  if (i < text.size() && text[i] == 'E') {
    ++i;
    if (i >= text.size() || (text[i] != '+' && text[i] != '-')) return false;
    const bool negative = text[i++] == '-';
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
      ++i;
    }
    if (i == start) return false;
    if (negative) exponent = -exponent;
  }
  return i == text.size();
}

void CheckField(const PictureField& field, Real x, std::string_view input) {
  std::string text;
  AppendPictureField(text, field, x);
  FuzzCheck(static_cast<long long>(text.size()) >= field.width, "a field text narrower than its field", input);
  if (!std::isfinite(x)) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    const std::string_view shown = std::string_view(text).substr(i);
    const char* want = std::isnan(x) ? "NAN" : (x < 0 ? "-INF" : "INF");
    FuzzCheck(shown == want, "a value that is not finite is not shown as INF, -INF or NAN", input);
    return;
  }
  long long decimals = 0, exponent = 0;
  FuzzCheck(FieldShape(text, decimals, exponent), "a field text that is not a number", input);
  FuzzCheck(field.has_point || decimals == 0, "a field without a point shows decimals", input);
  const bool shows_minus = text.find('-') != std::string::npos && text.find('-') < text.find_first_of("0123456789");
  const Real magnitude = std::fabs(x);
  const bool subnormal_or_zero = magnitude < 0x1p-16382L;
  FuzzCheck(shows_minus == (std::signbit(x) && !subnormal_or_zero), "the sign shown is not the value's", input);

  // Outside 1e-200..1e200 the digit generation is not held to 18 digits; below
  // 1e-19 a fixed field shows its digits as if at 1e-18.
  if (subnormal_or_zero) {
    FuzzCheck(ParseNumber(text) == 0, "zero or a subnormal value not shown as 0", input);
    return;
  }
  if (magnitude < 1e-200L || magnitude > 1e200L) return;
  if (field.exponent_width == 0 && exponent == 0 && magnitude < 1e-19L) return;
  const Real shown = ParseNumber(text);
  const Real unit = std::pow(10.0L, static_cast<Real>(exponent - decimals));
  const Real error = std::fabs(std::fabs(shown) - magnitude);
  FuzzCheck(error <= unit * 0.5000001L + magnitude * 1e-16L, "the text does not read back as the value", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzBytes bytes(data, size);
  const std::size_t count = 1 + bytes.Byte() % 4;
  std::vector<Real> values;
  for (std::size_t k = 0; k < count; ++k) {
    unsigned char raw[sizeof(Real)] = {};
    const std::string_view piece = bytes.Take(10);
    std::memcpy(raw, piece.data(), piece.size());
    Real x;
    std::memcpy(&x, raw, sizeof x);
    volatile Real one = 1;
    values.push_back(x * one);
  }
  const std::string_view mask = bytes.Rest();
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const PictureMask parsed(mask);
  const std::vector<PictureField>& fields = parsed.fields();
  std::size_t previous_end = 0;
  for (const PictureField& f : fields) {
    FuzzCheck(f.start >= previous_end && f.start < f.end && f.end <= mask.size(), "fields out of order", input);
    FuzzCheck(mask[f.start] == '#' || (mask[f.start] == '.' && mask[f.start + 1] == '#'), "a field start", input);
    FuzzCheck(f.width == f.integer_positions + (f.has_point ? 1 : 0) + f.decimal_positions + f.exponent_width,
              "a field width", input);
    FuzzCheck(f.exponent_width == 0 || (f.exponent_width >= 3 && f.exponent_width <= 6), "an exponent run", input);
    previous_end = f.end;
  }

  std::string got;
  parsed.Append(got, values.data(), values.size());
  std::string want;
  if (fields.empty()) {
    want = std::string(mask);
  } else {
    std::size_t cursor = 0, next = 0;
    for (Real x : values) {
      const PictureField& f = fields[next];
      want.append(mask.substr(cursor, f.start - cursor));
      AppendPictureField(want, f, x);
      next = (next + 1) % fields.size();
      const std::size_t stop = next == 0 ? mask.size() : fields[next].start;
      want.append(mask.substr(f.end, stop - f.end));
      cursor = next == 0 ? 0 : stop;
    }
  }
  FuzzCheck(got == want, "the result is not the mask walk", input);

  for (std::size_t k = 0; k < values.size() && k < fields.size(); ++k) CheckField(fields[k], values[k], input);
  return 0;
}
