#include "core/power_of_ten.h"

Real ScaleByPowerOfTen(Real x, int q) {
  if (q > 4096) {
    x = x * kBinaryPowersOfTen[9];
    q = q - 4096;
  } else if (q < -4096) {
    x = x / kBinaryPowersOfTen[9];
    q = q + 4096;
  }
  if (q == 0) return x;
  // a is at most 4096 + the largest |q| a caller passes; keep it unsigned so
  // INT_MIN cannot overflow.
  unsigned a = q > 0 ? static_cast<unsigned>(q) : 0u - static_cast<unsigned>(q);
  Real p = kSmallPowersOfTen[a % 8];
  unsigned bits = a / 8;
  for (int i = 0; bits != 0; ++i, bits >>= 1) {
    if (bits & 1u) {
      // Bits above the table's last power make p infinite in any case.
      p = i < 10 ? p * kBinaryPowersOfTen[static_cast<unsigned>(i)] : p * kBinaryPowersOfTen[9];
    }
  }
  return q > 0 ? x * p : x / p;
}
