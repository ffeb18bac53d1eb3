#include "core/power_of_ten.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Exact big integers, little-endian base 2^32, just enough for 10^4096.
using Big = std::vector<std::uint32_t>;

Big MulSmall(Big a, std::uint32_t m) {
  std::uint64_t carry = 0;
  for (auto& limb : a) {
    std::uint64_t v = std::uint64_t(limb) * m + carry;
    limb = static_cast<std::uint32_t>(v);
    carry = v >> 32;
  }
  if (carry) a.push_back(static_cast<std::uint32_t>(carry));
  return a;
}

int BitLength(const Big& a) {
  int top = static_cast<int>(a.size()) - 1;
  int bits = 0;
  for (std::uint32_t v = a[top]; v; v >>= 1) ++bits;
  return top * 32 + bits;
}

bool Bit(const Big& a, int i) { return i >= 0 && (a[i / 32] >> (i % 32)) & 1u; }

// The Real nearest to the exact integer a (ties to even), built from its bits.
Real NearestReal(const Big& a) {
  const int len = BitLength(a);
  std::uint64_t significand = 0;
  for (int i = 0; i < 64; ++i) significand = (significand << 1) | (Bit(a, len - 1 - i) ? 1u : 0u);
  const int dropped = len - 64;
  if (dropped > 0) {
    bool round_bit = Bit(a, dropped - 1);
    bool sticky = false;
    for (int i = 0; i < dropped - 1; ++i) sticky = sticky || Bit(a, i);
    if (round_bit && (sticky || (significand & 1u))) {
      ++significand;
      if (significand == 0) return std::ldexp(Real(1), len);  // carried out: 2^len
    }
  }
  return std::ldexp(static_cast<Real>(significand), dropped);
}

// Every table entry is recomputed exactly: the small powers and the nearest Real
// to each 10^(8 * 2^i).
TEST(PowerOfTenTable, EveryEntryIsTheNearestReal) {
  Big p{1};
  for (int e = 0; e < 8; ++e) {
    EXPECT_EQ(kSmallPowersOfTen[e], NearestReal(p)) << "10^" << e;
    p = MulSmall(p, 10);
  }
  p = Big{1};
  int e = 0;
  for (int i = 0; i < 10; ++i) {
    const int target = 8 << i;
    while (e < target) { p = MulSmall(p, 10); ++e; }
    EXPECT_EQ(kBinaryPowersOfTen[i], NearestReal(p)) << "10^" << target;
  }
}

// The scaling order: p is built from the small power and the set bits, lowest first,
// then applied with one operation.
TEST(ScaleByPowerOfTen, OrderOfOperations) {
  EXPECT_EQ(ScaleByPowerOfTen(3, 0), 3);
  EXPECT_EQ(ScaleByPowerOfTen(3, 2), 300);
  EXPECT_EQ(ScaleByPowerOfTen(3, -1), 3.0L / 10);
  Real p = kSmallPowersOfTen[3] * kBinaryPowersOfTen[0];
  p = p * kBinaryPowersOfTen[2];
  EXPECT_EQ(ScaleByPowerOfTen(7, 3 + 8 + 32), 7 * p);
  EXPECT_EQ(ScaleByPowerOfTen(7, -(3 + 8 + 32)), 7 / p);
  // Beyond 4096 a pre-scaling comes first.
  Real x = 1.0L / kBinaryPowersOfTen[9];
  EXPECT_EQ(ScaleByPowerOfTen(1, -4100), x / kSmallPowersOfTen[4]);
  EXPECT_TRUE(std::isinf(ScaleByPowerOfTen(1, 4933)));
  EXPECT_EQ(ScaleByPowerOfTen(1, -4960), 0);
}

}  // namespace
