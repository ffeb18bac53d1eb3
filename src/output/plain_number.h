// The mask-free number forms: the plain form of a Real, its form without the
// trailing blank, and the six-digit code.
//
// Plain form: a sign position ('-' or a blank), the number with at most 15
// significant digits (DecimalDigits(x, 15): rounded by the 16th digit of N alone)
// as a whole number, a decimal fraction without a leading '0', or d.dddE+x, then
// one blank. Infinities and NaNs give " INF ", "-INF " and " NAN ".
//
// Status: exact for every finite Real.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/real.h"

// Appends the plain form of x, sign position and trailing blank included.
// Allocates nothing beyond the growth of out.
void AppendPlainNumberText(std::string& out, Real x);

std::string PlainNumberText(Real x);

// The longest plain form is 24 characters (a sign, 15 digits, a point, "E-", four
// exponent digits, the blank); WritePlainNumberText stores whole 16-byte blocks
// and may write up to this many bytes, beyond the text it returns.
inline constexpr std::size_t kPlainNumberRoom = 48;

// Writes the plain form of x to out (room for kPlainNumberRoom bytes) and returns
// its length.
std::size_t WritePlainNumberText(char* out, const Real& x);

// The plain form without its trailing blank; the sign position stays. It defines
// the clone file's record index: NumberString(k) without its first character
// (the bare digits of k). The writer counts that text up in decimal instead
// (CloneRecordText::Index), and the clone-file tests compare it with this.
std::string NumberString(Real x);

// The decimal digits of k, filled with '0' on the left to six characters; seven
// or more digits are written as they are. A negative k (never used by the
// system) gives '-' followed by the code of its magnitude.
std::string SixDigitCode(std::int64_t k);
void AppendSixDigitCode(std::string& out, std::int64_t k);
