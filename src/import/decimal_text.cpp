#include "import/decimal_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "input/number_parse.h"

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

namespace {

// Exponents of a decimal text beyond this are refused by SplitDecimal.
constexpr long long kMaxExponent = 1000000000000000LL;

// parts with the digits' trailing zeros moved into the exponent ("" for a zero).
void Canonical(DecimalParts& parts) {
  std::size_t first = parts.digits.find_first_not_of('0');
  if (first == std::string::npos) {
    parts.digits.clear();
    parts.exponent = 0;
    return;
  }
  parts.digits.erase(0, first);
  const std::size_t last = parts.digits.find_last_not_of('0');
  parts.exponent += static_cast<long long>(parts.digits.size() - 1 - last);
  parts.digits.erase(last + 1);
}

// The parts in plain notation: "2461000.5", "0.000125", "-31", "0".
std::string PlainText(const DecimalParts& parts) {
  if (parts.digits.empty()) return "0";
  std::string text = parts.negative ? "-" : "";
  const long long n = static_cast<long long>(parts.digits.size());
  if (parts.exponent >= 0) {
    text += parts.digits + std::string(static_cast<std::size_t>(parts.exponent), '0');
  } else if (-parts.exponent < n) {
    text += parts.digits.substr(0, static_cast<std::size_t>(n + parts.exponent)) + "." +
            parts.digits.substr(static_cast<std::size_t>(n + parts.exponent));
  } else {
    text += "0." + std::string(static_cast<std::size_t>(-parts.exponent - n), '0') + parts.digits;
  }
  return text;
}

// The parts as d.ddd...E+XX, at least two digits of exponent: "-2.9001E-14", "5E+20".
std::string ScientificText(const DecimalParts& parts) {
  if (parts.digits.empty()) return "0";
  std::string text = parts.negative ? "-" : "";
  text += parts.digits[0];
  if (parts.digits.size() > 1) {
    text += '.';
    text.append(parts.digits, 1, std::string::npos);
  }
  const long long power = parts.exponent + static_cast<long long>(parts.digits.size()) - 1;
  const long long magnitude = power < 0 ? -power : power;
  text += power < 0 ? "E-" : "E+";
  if (magnitude < 10) text += '0';
  text += std::to_string(magnitude);
  return text;
}

// The magnitudes of two digit strings at one exponent, compared.
int CompareDigits(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
}

// a + b and a - b (a >= b) of digit strings of one length, written from the left.
std::string AddDigits(const std::string& a, const std::string& b) {
  std::string sum(a.size() + 1, '0');
  int carry = 0;
  for (std::size_t k = a.size(); k-- > 0;) {
    const int d = (a[k] - '0') + (b[k] - '0') + carry;
    sum[k + 1] = static_cast<char>('0' + d % 10);
    carry = d / 10;
  }
  sum[0] = static_cast<char>('0' + carry);
  return sum;
}

std::string SubtractDigits(const std::string& a, const std::string& b) {
  std::string difference(a.size(), '0');
  int borrow = 0;
  for (std::size_t k = a.size(); k-- > 0;) {
    int d = (a[k] - '0') - (b[k] - '0') - borrow;
    borrow = d < 0;
    if (d < 0) d += 10;
    difference[k] = static_cast<char>('0' + d);
  }
  return difference;
}

bool SameBits(Real a, Real b) { return std::memcmp(&a, &b, 10) == 0; }

// The 18 significant digits of |x| correctly rounded, as an integer, and the
// exponent of its last digit.
void EighteenDigits(Real x, std::uint64_t& digits, long long& exponent) {
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(x),
                                          std::chars_format::scientific, 17);
  (void)error;
  DecimalParts parts;
  SplitDecimal(std::string_view(buffer, static_cast<std::size_t>(end - buffer)), parts);
  // Canonical parts have dropped trailing zeros: put them back for 18 digits.
  digits = 0;
  for (char c : parts.digits) digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
  exponent = parts.exponent;
  for (std::size_t k = parts.digits.size(); k < 18; ++k) {
    digits *= 10;
    --exponent;
  }
}

// The text of digits * 10^exponent with the sign, in the written style.
std::string StyledText(bool negative, std::uint64_t digits, long long exponent) {
  DecimalParts parts{negative, std::to_string(digits), exponent};
  Canonical(parts);
  const long long power = parts.exponent + static_cast<long long>(parts.digits.size()) - 1;
  return power >= -5 && power < 18 ? PlainText(parts) : ScientificText(parts);
}

}  // namespace

bool SplitDecimal(std::string_view text, DecimalParts& parts) {
  if (!IsDecimalNumberText(text)) return false;
  parts = DecimalParts{};
  std::size_t i = 0;
  if (text[0] == '+' || text[0] == '-') {
    parts.negative = text[0] == '-';
    ++i;
  }
  long long after_point = 0;
  bool point = false;
  for (; i < text.size() && (IsDigit(text[i]) || text[i] == '.'); ++i) {
    if (text[i] == '.') {
      point = true;
      continue;
    }
    parts.digits += text[i];
    if (point) ++after_point;
  }
  long long exponent = 0;
  if (i < text.size()) {  // 'E' or 'e'
    ++i;
    const bool negative = text[i] == '-';
    if (text[i] == '+' || text[i] == '-') ++i;
    for (; i < text.size(); ++i) {
      exponent = exponent * 10 + (text[i] - '0');
      if (exponent > kMaxExponent) return false;
    }
    if (negative) exponent = -exponent;
  }
  parts.exponent = exponent - after_point;
  Canonical(parts);
  return true;
}

int SignificantDigits(std::string_view text) {
  DecimalParts parts;
  return SplitDecimal(text, parts) ? static_cast<int>(parts.digits.size()) : 0;
}

bool DecimalSum(std::string_view a_text, std::string_view b_text, std::string& sum) {
  DecimalParts a, b;
  if (!SplitDecimal(a_text, a) || !SplitDecimal(b_text, b)) return false;
  if (a.digits.empty() || b.digits.empty()) {
    sum = PlainText(a.digits.empty() ? b : a);
    return true;
  }
  constexpr long long kMaxDigits = 4096;
  const long long low = std::min(a.exponent, b.exponent);
  const long long high_a = a.exponent + static_cast<long long>(a.digits.size());
  const long long high_b = b.exponent + static_cast<long long>(b.digits.size());
  const long long width = std::max(high_a, high_b) - low;
  if (width > kMaxDigits) return false;
  const auto aligned = [&](const DecimalParts& p) {
    const long long high = p.exponent + static_cast<long long>(p.digits.size());
    return std::string(static_cast<std::size_t>(width - (high - low)), '0') + p.digits +
           std::string(static_cast<std::size_t>(p.exponent - low), '0');
  };
  const std::string da = aligned(a), db = aligned(b);
  DecimalParts result;
  result.exponent = low;
  if (a.negative == b.negative) {
    result.negative = a.negative;
    result.digits = AddDigits(da, db);
  } else {
    const int order = CompareDigits(da, db);
    result.negative = order >= 0 ? a.negative : b.negative;
    result.digits = order >= 0 ? SubtractDigits(da, db) : SubtractDigits(db, da);
  }
  Canonical(result);
  if (result.digits.empty()) result.negative = false;
  sum = PlainText(result);
  return true;
}

bool ScaledByPowerOfTen(std::string_view text, int power, std::string& scaled) {
  DecimalParts parts;
  if (!SplitDecimal(text, parts)) return false;
  parts.exponent += power;
  scaled = ScientificText(parts);
  return true;
}

std::optional<std::string> RoundedToWidth(std::string_view text, std::size_t width) {
  if (text.size() <= width) return std::string(text);
  const std::size_t point = text.find('.');
  if (!IsDecimalNumberText(text) || text.find_first_of("eE") != std::string_view::npos ||
      point == std::string_view::npos || point > width) {
    return std::nullopt;
  }
  // Keep d decimals: the digits up to the point and d after it, then round on the next.
  for (std::size_t decimals = width > point ? width - point - 1 : 0;; --decimals) {
    std::string kept(text.substr(0, point + (decimals > 0 ? 1 + decimals : 0)));
    const std::size_t next = point + 1 + decimals;
    if (next < text.size() && text[next] >= '5') {
      std::size_t k = kept.size();
      while (k-- > 0) {
        if (kept[k] == '.') continue;
        if (kept[k] == '+' || kept[k] == '-') {
          kept.insert(k + 1, 1, '1');
          break;
        }
        if (kept[k] == '9') {
          kept[k] = '0';
          if (k == 0) kept.insert(0, 1, '1');
          continue;
        }
        ++kept[k];
        break;
      }
    }
    if (kept.size() <= width) return kept;
    if (decimals == 0) return std::nullopt;
  }
}

void RealPair(std::string_view text, Real& hi, Real& lo) {
  hi = lo = 0;
  std::string plain = WithLeadingZero(text);
  if (!plain.empty() && plain[0] == '+') plain.erase(0, 1);  // from_chars takes no '+'
  if (!IsDecimalNumberText(plain) || !IsFiniteAsReal(plain)) return;
  const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), hi);
  if (error != std::errc() || hi == 0 || !std::isfinite(hi)) return;
  // hi's exact decimal expansion: a Real m 2^-k has at most 20 + 0.7 k significant
  // digits (m 5^k / 10^k), under 12000 for the smallest subnormal.
  std::string exact(12000, '\0');
  const auto [exact_end, exact_error] =
      std::to_chars(exact.data(), exact.data() + exact.size(), hi, std::chars_format::scientific, 11900);
  if (exact_error != std::errc()) return;
  exact.resize(static_cast<std::size_t>(exact_end - exact.data()));
  std::string rest;
  const std::string negated = exact[0] == '-' ? exact.substr(1) : "-" + exact;
  if (!DecimalSum(plain, negated, rest)) return;
  const auto [rest_end, rest_error] = std::from_chars(rest.data(), rest.data() + rest.size(), lo);
  if (rest_error != std::errc() && rest_error != std::errc::result_out_of_range) lo = 0;
}

std::string ReadableText(Real x) {
  if (x == 0) return "0";
  const bool negative = x < 0;
  char buffer[64];
  for (int precision = 0; precision < 17; ++precision) {
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific, precision);
    (void)error;
    const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    if (SameBits(ParseNumber(text), x)) {
      DecimalParts parts;
      SplitDecimal(text, parts);
      std::uint64_t digits = 0;
      for (char c : parts.digits) digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
      return StyledText(negative, digits, parts.exponent);
    }
  }
  // 18 digits: the correctly rounded ones, or a neighbour the parser reads nearer.
  std::uint64_t digits = 0;
  long long exponent = 0;
  EighteenDigits(x, digits, exponent);
  constexpr std::uint64_t kLow = 100000000000000000ULL, kHigh = 1000000000000000000ULL;
  std::uint64_t best = digits;
  long long best_exponent = exponent;
  Real best_error = std::fabs(ParseNumber(StyledText(negative, digits, exponent)) - x);
  for (const int step : {-1, 1}) {
    std::uint64_t d = digits + static_cast<std::uint64_t>(static_cast<std::int64_t>(step));
    long long e = exponent;
    if (d < kLow) {  // below 10^17: one more digit at the end, one place lower
      d = kHigh - 1;
      --e;
    } else if (d >= kHigh) {
      d = kLow;
      ++e;
    }
    const Real error = std::fabs(ParseNumber(StyledText(negative, d, e)) - x);
    if (error < best_error) {
      best = d;
      best_exponent = e;
      best_error = error;
    }
  }
  return StyledText(negative, best, best_exponent);
}
