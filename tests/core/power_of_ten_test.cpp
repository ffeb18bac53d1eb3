#include "core/power_of_ten.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/big_unsigned.h"

namespace {

using test_big::BigUnsigned;

// The Real nearest to the exact integer a (ties to even), built from its bits.
Real NearestReal(const BigUnsigned& a) {
  const int len = a.BitLength();
  std::uint64_t significand = 0;
  for (int i = 0; i < 64; ++i) significand = (significand << 1) | (a.Bit(len - 1 - i) ? 1u : 0u);
  const int dropped = len - 64;
  if (dropped > 0) {
    bool round_bit = a.Bit(dropped - 1);
    bool sticky = false;
    for (int i = 0; i < dropped - 1; ++i) sticky = sticky || a.Bit(i);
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
  BigUnsigned p(1);
  for (int e = 0; e < 8; ++e) {
    EXPECT_EQ(kSmallPowersOfTen[e], NearestReal(p)) << "10^" << e;
    p.MulSmall(10);
  }
  p = BigUnsigned(1);
  int e = 0;
  for (int i = 0; i < 10; ++i) {
    const int target = 8 << i;
    while (e < target) { p.MulSmall(10); ++e; }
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
