#include "import/decimal_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// For a decimal number text that is not 0: whether P + t > 0, with P the count of
// significant digits before the point (less one for each zero between the point
// and the first significant digit) and t the exponent, which saturates far beyond
// any range. The value lies in [10^(P+t-1), 10^(P+t)).
bool LeadingPowerIsPositive(std::string_view text) {
  std::size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  long long power = 0;
  bool point = false, significant = false;
  for (; i < text.size() && (IsDigit(text[i]) || text[i] == '.'); ++i) {
    if (text[i] == '.') {
      point = true;
    } else if (!significant && text[i] == '0') {
      if (point) --power;
    } else {
      significant = true;
      if (!point) ++power;
    }
  }
  if (!significant) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    long long exponent = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) exponent = std::min(exponent * 10 + (text[i] - '0'), 1LL << 40);
    power += negative ? -exponent : exponent;
  }
  return power > 0;
}

}  // namespace

bool IsDecimalNumberText(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  bool point = false;
  for (; i < n; ++i) {
    if (IsDigit(text[i])) {
      ++digits;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < n && IsDigit(text[i])) {
      ++i;
      ++exponent_digits;
    }
    if (exponent_digits == 0) return false;
  }
  return i == n;
}

std::string WithLeadingZero(std::string_view text) {
  std::size_t sign = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  std::string result(text);
  if (text.size() > sign && text[sign] == '.') result.insert(sign, 1, '0');
  return result;
}

bool IsFiniteAsReal(std::string_view text) {
  std::string plain = WithLeadingZero(text);
  if (!plain.empty() && plain[0] == '+') plain.erase(0, 1);  // from_chars takes no '+'
  // from_chars reads with a point whatever the locale (strtold stopped at the
  // point under a comma locale, so that "1.5e99999" read as 1).
  long double value = 0;
  const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  if (error == std::errc()) return std::isfinite(value);
  if (error != std::errc::result_out_of_range) return false;
  // Out of range: too large, or too small (which reads as 0 and is finite). The
  // power of ten of the leading digit tells which: at least 4932 for the one, at
  // most -4951 for the other.
  return !LeadingPowerIsPositive(plain);
}
