// Exact big-integer arithmetic for the tests of the number tables and of the digit
// generation: the powers of ten recomputed exactly, and a binary Real x = m * 2^e2,
// scaled by 10^q, compared with integers without any rounding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace test_big {

// An unsigned integer of any size, 64-bit words, least significant first.
class BigUnsigned {
 public:
  BigUnsigned() = default;
  explicit BigUnsigned(std::uint64_t v) {
    if (v != 0) words_.push_back(v);
  }

  void MulSmall(std::uint64_t factor) {
    unsigned __int128 carry = 0;
    for (std::uint64_t& w : words_) {
      const unsigned __int128 t = static_cast<unsigned __int128>(w) * factor + carry;
      w = static_cast<std::uint64_t>(t);
      carry = t >> 64;
    }
    if (carry != 0) words_.push_back(static_cast<std::uint64_t>(carry));
    Trim();
  }

  void ShiftLeft(int bits) {
    if (words_.empty() || bits <= 0) return;
    const std::size_t whole = static_cast<std::size_t>(bits / 64);
    const int part = bits % 64;
    const std::size_t n = words_.size();
    words_.resize(n + whole + 1, 0);
    for (std::size_t i = n; i-- > 0;) {
      const std::uint64_t w = words_[i];
      words_[i] = 0;
      words_[i + whole + 1] |= part != 0 ? w >> (64 - part) : 0;
      words_[i + whole] |= w << part;
    }
    Trim();
  }

  // The number of bits up to the highest set one (0 for zero).
  int BitLength() const {
    if (words_.empty()) return 0;
    int bits = 0;
    for (std::uint64_t v = words_.back(); v != 0; v >>= 1) ++bits;
    return static_cast<int>(words_.size() - 1) * 64 + bits;
  }
  // Bit i (0 the lowest); false below 0 and beyond the highest.
  bool Bit(int i) const {
    if (i < 0 || static_cast<std::size_t>(i / 64) >= words_.size()) return false;
    return (words_[static_cast<std::size_t>(i / 64)] >> (i % 64)) & 1u;
  }

  friend int Compare(const BigUnsigned& a, const BigUnsigned& b) {
    if (a.words_.size() != b.words_.size()) return a.words_.size() < b.words_.size() ? -1 : 1;
    for (std::size_t i = a.words_.size(); i-- > 0;) {
      if (a.words_[i] != b.words_[i]) return a.words_[i] < b.words_[i] ? -1 : 1;
    }
    return 0;
  }

 private:
  void Trim() {
    while (!words_.empty() && words_.back() == 0) words_.pop_back();
  }
  std::vector<std::uint64_t> words_;
};

// 10^0 .. 10^max_power, exact.
inline std::vector<BigUnsigned> PowersOfTen(int max_power) {
  std::vector<BigUnsigned> p;
  p.emplace_back(1);
  for (int i = 1; i <= max_power; ++i) {
    BigUnsigned next = p.back();
    next.MulSmall(10);
    p.push_back(next);
  }
  return p;
}

// The exact value V = m * 2^e2 * 10^q as the fraction num / den.
struct ExactScaled {
  BigUnsigned num;
  BigUnsigned den;
};

inline ExactScaled Scaled(std::uint64_t m, int e2, int q, const std::vector<BigUnsigned>& pow10) {
  ExactScaled v;
  if (q >= 0) {
    v.num = pow10.at(static_cast<std::size_t>(q));
    v.num.MulSmall(m);
    v.den = BigUnsigned(1);
  } else {
    v.num = BigUnsigned(m);
    v.den = pow10.at(static_cast<std::size_t>(-q));
  }
  if (e2 >= 0) v.num.ShiftLeft(e2);
  else v.den.ShiftLeft(-e2);
  return v;
}

// The sign of c - factor * V, computed as the sign of c * den - factor * num.
inline int CompareTimes(std::uint64_t c, std::uint64_t factor, const ExactScaled& v) {
  BigUnsigned left = v.den;
  left.MulSmall(c);
  BigUnsigned right = v.num;
  right.MulSmall(factor);
  return Compare(left, right);
}

}  // namespace test_big
