// ParseNumber over arbitrary bytes.
//
// Properties: the value is finite; the bytes after the one at which the scanner
// stops play no part; a decimal number agrees with the correctly rounded
// strtold value to within the 18 kept digits (digits after the 18th are dropped,
// so the value may be up to 1e-17 of itself below it in magnitude, plus a few
// roundings of the power of ten); a radix integer agrees with a model written
// from the radix rules.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "input/number_parse.h"

namespace {

int RadixDigitValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 99;
}

// The radix integer that text (starting after the '&') stands for.
Real RadixModel(std::string_view text) {
  std::size_t i = 0;
  int radix = 8;
  if (i < text.size()) {
    const char c = text[i];
    if (c == 'H' || c == 'h') radix = 16, ++i;
    else if (c == 'O' || c == 'o' || c == 'Q' || c == 'q') radix = 8, ++i;
    else if (c == 'B' || c == 'b') radix = 2, ++i;
  }
  const std::size_t first = i;
  unsigned __int128 value = 0;
  bool too_wide = false;
  while (i < text.size() && RadixDigitValue(static_cast<unsigned char>(text[i])) < radix) {
    value = value * static_cast<unsigned>(radix) + static_cast<unsigned>(RadixDigitValue(text[i]));
    if (value >> 64) too_wide = true, value = 0;
    ++i;
  }
  if (i == first || too_wide) return 0;
  const bool leading_zero = text[first] == '0';
  int ampersands = 0, questions = 0;
  if (i < text.size() && text[i] == '&') {
    ampersands = (i + 1 < text.size() && text[i + 1] == '&') ? 2 : 1;
  } else if (i < text.size() && text[i] == '?') {
    while (questions < 3 && i < text.size() && text[i] == '?') ++questions, ++i;
  }
  const auto v = static_cast<std::uint64_t>(value);
  std::int64_t result = static_cast<std::int64_t>(v);
  if (questions > 0) {
    if (v >> 63) result = 0;
  } else if (!leading_zero) {
    if (v <= 0xFFFF && (v & 0x8000) && ampersands == 0) result = static_cast<std::int64_t>(v) - 65536;
    else if (v > 0xFFFF && v <= 0xFFFFFFFFu && (v & 0x80000000u) && ampersands < 2)
      result = static_cast<std::int64_t>(v) - (std::int64_t{1} << 32);
  }
  return static_cast<Real>(result);
}

void CheckDecimal(std::string_view number, Real value, std::string_view input) {
  // number: the consumed bytes after the leading blanks, TABs and LFs.
  std::string c_text;
  bool in_exponent = false;
  long long exponent_value = 0;
  for (char ch : number) {
    if (ch == 'D' || ch == 'd' || ch == 'E' || ch == 'e') {
      c_text.push_back('e');
      in_exponent = true;
      continue;
    }
    if (in_exponent && ch >= '0' && ch <= '9' && exponent_value < 100000) exponent_value = exponent_value * 10 + (ch - '0');
    c_text.push_back(ch);
  }
  const bool negative = !number.empty() && number[0] == '-';
  FuzzCheck(std::signbit(value) == negative, "the sign of the value is not the sign written", input);
  if (exponent_value > 9999) return;  // the exponent stops growing at 9999: not strtold's value
  const Real reference = std::strtold(c_text.c_str(), nullptr);
  const Real magnitude = std::fabs(reference);
  if (!std::isfinite(reference) || magnitude >= 1.0000001e4932L) {
    FuzzCheck(std::fabs(value) == 0x1p127L, "a value of at least 1E4932 does not give 2^127", input);
  } else if (magnitude >= 1e-4900L && magnitude <= 9e4931L) {
    const Real error = std::fabs(value - reference);
    FuzzCheck(error <= magnitude * 2e-17L, "the value differs from the decimal text beyond its 18 digits", input);
  } else if (magnitude < 1e-4900L) {
    FuzzCheck(std::fabs(value) < 1e-4890L, "a tiny number read as a large one", input);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Real value = ParseNumber(text);
  FuzzCheck(std::isfinite(value), "ParseNumber gave a value that is not finite", text);

  NumberScanner scanner;
  std::size_t stop = size;
  for (std::size_t i = 0; i < size; ++i) {
    if (!scanner.Feed(data[i])) {
      stop = i;
      break;
    }
  }
  FuzzCheck(SameReal(scanner.Finish(), value), "the scanner fed byte by byte differs from ParseNumber", text);
  // The byte that ends the number may still count (the second '&' of "&&", the
  // third '?'): only the bytes after it play no part.
  FuzzCheck(SameReal(ParseNumber(text.substr(0, stop + 1)), value), "bytes after the number changed it", text);

  std::size_t start = 0;
  while (start < size && (text[start] == ' ' || text[start] == '\t' || text[start] == '\n')) ++start;
  if (start < size && text[start] == '&') {
    FuzzCheck(SameReal(value, RadixModel(text.substr(start + 1))), "radix integer differs from the radix rules", text);
  } else {
    CheckDecimal(text.substr(start, stop > start ? stop - start : 0), value, text);
  }
  return 0;
}
