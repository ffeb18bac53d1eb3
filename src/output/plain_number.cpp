#include "output/plain_number.h"

#include <cstring>

#include "output/decimal_digits.h"

namespace {

constexpr int kPlainDigits = 15;
// The longest form: a sign, 15 digits, a point, "E-", four exponent digits, the blank.
constexpr std::size_t kLongestPlainForm = 24;

// Writes the plain form of x to buf (room for kLongestPlainForm characters) and
// returns its length.
int PlainForm(Real x, char* buf) {
  const DecimalSignificand d = DecimalDigitsOf(x);
  int len = 0;
  if (d.kind != DigitKind::kFinite) {
    char text[4];
    const int n = NonFiniteText(d.negative, d.kind, text);
    if (n == 3) buf[len++] = ' ';  // "INF" and "NAN" get the blank sign position
    for (int i = 0; i < n; ++i) buf[len++] = text[i];
    buf[len++] = ' ';
    return len;
  }
  if (d.significand == 0) {  // zero of either sign, or subnormal
    buf[0] = ' ';
    buf[1] = '0';
    buf[2] = ' ';
    return 3;
  }

  // DecimalDigits(x, 15): 15 digits rounded by the 16th digit of N alone. Then
  // the trailing '0' digits go; s digits are significant.
  int e = d.exponent;
  std::uint64_t digits = RoundSignificand(d.significand, kPlainDigits, e) / kUint64PowersOfTen[18 - kPlainDigits];
  int s = kPlainDigits;
  while (digits % 10 == 0) {  // digits >= 10^14: never runs dry
    digits /= 10;
    --s;
  }

  buf[len++] = d.negative ? '-' : ' ';
  const int p = e - s;  // power of ten of the last significant digit
  bool exponent_layout = false;
  if (p >= 0) {
    if (e <= kPlainDigits) {  // whole number: the s digits and p zeros
      WriteDigitRun(digits, s, s, buf + len, 0, 0);
      len += s;
      for (int k = 0; k < p; ++k) buf[len++] = '0';
    } else {
      exponent_layout = true;
    }
  } else if (s - e <= kPlainDigits) {  // decimal fraction, no '0' before the point
    if (e <= 0) {
      buf[len++] = '.';
      for (int k = 0; k < -e; ++k) buf[len++] = '0';
      WriteDigitRun(digits, s, s, buf + len, 0, 0);
      len += s;
    } else {
      WriteDigitRun(digits, s, e, buf + len, 0, 1);  // digits, the point after e of them
      buf[len + e] = '.';
      len += s + 1;
    }
  } else {
    exponent_layout = true;
  }

  if (exponent_layout) {  // d1, then '.' and d2..ds when s > 1, then E+x / E-x
    WriteDigitRun(digits, s, 1, buf + len, 0, 1);  // d1, the point, d2 .. ds
    if (s > 1) {
      buf[len + 1] = '.';
      len += s + 1;
    } else {
      len += 1;
    }
    const int power = e - 1;
    buf[len++] = 'E';
    buf[len++] = power >= 0 ? '+' : '-';
    int magnitude = power >= 0 ? power : -power;  // at most 4951
    int weight = 1;
    while (weight * 10 <= magnitude) weight *= 10;
    for (; weight > 0; weight /= 10) buf[len++] = static_cast<char>('0' + magnitude / weight % 10);
  }
  buf[len++] = ' ';
  return len;
}

}  // namespace

void AppendPlainNumberText(std::string& out, Real x) {
  // Written straight into out, which grows by the longest form and is cut back.
  const std::size_t old_size = out.size();
  out.resize(old_size + kLongestPlainForm);
  const int len = PlainForm(x, out.data() + old_size);
  out.resize(old_size + static_cast<std::size_t>(len));
}

std::string PlainNumberText(Real x) {
  std::string out;
  AppendPlainNumberText(out, x);
  return out;
}

std::string NumberString(Real x) {
  char buf[kLongestPlainForm];
  const int len = PlainForm(x, buf);
  return std::string(buf, static_cast<std::size_t>(len - 1));
}

void AppendSixDigitCode(std::string& out, std::int64_t k) {
  const bool negative = k < 0;
  std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(k) : static_cast<std::uint64_t>(k);
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) out.push_back('-');
  if (n < 6) out.append(static_cast<std::size_t>(6 - n), '0');
  while (n > 0) out.push_back(digits[--n]);
}

std::string SixDigitCode(std::int64_t k) {
  std::string out;
  AppendSixDigitCode(out, k);
  return out;
}
