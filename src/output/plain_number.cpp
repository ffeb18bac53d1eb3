#include "output/plain_number.h"

#include <cstring>

#include "output/decimal_digits.h"

namespace {

constexpr int kPlainDigits = 15;
static_assert(kPlainNumberRoom >= 24 + 16, "room for the longest form and the 16-byte stores");

inline void Store16(char* to, unsigned __int128 bytes) { std::memcpy(to, &bytes, 16); }

}  // namespace

// Writes the plain form of x to buf and returns its length. The digit string is
// written with whole 16-byte stores; buf has room for the bytes they reach past
// the text (kPlainNumberRoom).
std::size_t WritePlainNumberText(char* buf, const Real& x) {
  DecimalSignificand d;
  if (!DecimalDigitsFast(x, d)) d = DecimalDigitsInReal(x);
  if (d.kind != DigitKind::kFinite) {
    char text[4];
    const int n = NonFiniteText(d.negative, d.kind, text);
    std::size_t len = 0;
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
  std::uint64_t digits15 = d.significand / 1000;  // the first 15 of the 18 digits of N
  {
    const std::uint64_t rounding = (d.significand - digits15 * 1000) / 100;  // the 16th digit
    digits15 += static_cast<std::uint64_t>((rounding > 5) | ((rounding == 5) & (digits15 & 1u)));
    if (digits15 == kUint64PowersOfTen[15]) {  // the carry ran out of d1
      digits15 = kUint64PowersOfTen[14];
      e = e + 1;
    }
  }
  int s = kPlainDigits;
  for (std::uint64_t v = digits15; v % 10 == 0; v /= 10) --s;  // digits15 >= 10^14: never runs dry

  // v holds the digit string as 16 bytes, '0' d1 .. d15, in registers: the texts
  // below are its byte shifts, each written with one 16-byte store (the bytes past
  // a text are overwritten by what follows it or lie beyond the returned length).
  const DigitWords words = SixteenDigits(digits15);
  const std::uint64_t high = words.first;  // '0' d1 .. d7
  const std::uint64_t low = words.second;  // d8 .. d15
  const unsigned __int128 v = (static_cast<unsigned __int128>(low) << 64) | high;
  // From digit i (0-based) on.
  auto from_digit = [v](int i) { return v >> (8 * (i + 1)); };

  std::size_t len = 0;
  buf[len++] = d.negative ? '-' : ' ';
  const int p = e - s;  // power of ten of the last significant digit
  if (p >= 0 && e <= kPlainDigits) {
    // Whole number: the s digits and p zeros, which are d1 .. dE themselves.
    Store16(buf + len, from_digit(0));
    len += static_cast<std::size_t>(e);
  } else if (p < 0 && s - e <= kPlainDigits) {
    if (e <= 0) {  // '.', -e zeros, the s digits (no '0' before the point)
      buf[len++] = '.';
      std::memset(buf + len, '0', 16);
      Store16(buf + len - e, from_digit(0));
      len += static_cast<std::size_t>(s - e);
    } else {  // d1 .. de, '.', the other s - e digits
      Store16(buf + len, from_digit(0));
      buf[len + static_cast<std::size_t>(e)] = '.';
      Store16(buf + len + static_cast<std::size_t>(e) + 1, from_digit(e));  // e <= 14
      len += static_cast<std::size_t>(s) + 1;
    }
  } else {
    // Exponent layout: d1, then '.' and d2 .. ds when s > 1, then E+x / E-x.
    buf[len] = static_cast<char>(high >> 8);  // d1
    if (s > 1) {
      buf[len + 1] = '.';
      Store16(buf + len + 2, from_digit(1));
      len += static_cast<std::size_t>(s) + 1;
    } else {
      len += 1;
    }
    const int power = e - 1;
    buf[len++] = 'E';
    buf[len++] = power >= 0 ? '+' : '-';
    unsigned magnitude = static_cast<unsigned>(power >= 0 ? power : -power);  // at most 4951
    if (magnitude < 10) {
      buf[len++] = static_cast<char>('0' + magnitude);
    } else if (magnitude < 100) {
      std::memcpy(buf + len, kTwoDigits + 2 * magnitude, 2);
      len += 2;
    } else if (magnitude < 1000) {
      buf[len++] = static_cast<char>('0' + magnitude / 100);
      std::memcpy(buf + len, kTwoDigits + 2 * (magnitude % 100), 2);
      len += 2;
    } else {
      std::memcpy(buf + len, kTwoDigits + 2 * (magnitude / 100), 2);
      std::memcpy(buf + len + 2, kTwoDigits + 2 * (magnitude % 100), 2);
      len += 4;
    }
  }
  buf[len++] = ' ';
  return len;
}

void AppendPlainNumberText(std::string& out, Real x) {
  char buf[kPlainNumberRoom];
  out.append(buf, WritePlainNumberText(buf, x));
}

std::string PlainNumberText(Real x) {
  std::string out;
  AppendPlainNumberText(out, x);
  return out;
}

std::string NumberString(Real x) {
  char buf[kPlainNumberRoom];
  const std::size_t len = WritePlainNumberText(buf, x);
  return std::string(buf, len - 1);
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
