// ScaleByPowerOfTen: x * 10^q for a Real x and an integer q, the one scaling that
// reading numbers and generating their digits share.
#pragma once

#include <array>

#include "core/real.h"

// Exact powers 10^0 .. 10^7: the factor for q mod 8.
inline constexpr std::array<Real, 8> kSmallPowersOfTen = {
    1.0L, 10.0L, 100.0L, 1000.0L, 10000.0L, 100000.0L, 1000000.0L, 10000000.0L};

// Powers 10^(8 * 2^i), one for each bit of q div 8; the Real nearest to each.
inline constexpr std::array<Real, 10> kBinaryPowersOfTen = {
    0xbebc200000000000p-37L,    // 10^8, exact
    0x8e1bc9bf04000000p-10L,    // 10^16, exact
    0x9dc5ada82b70b59ep+43L,    // 10^32, rounded to nearest
    0xc2781f49ffcfa6d5p+149L,   // 10^64, rounded to nearest
    0x93ba47c980e98ce0p+362L,   // 10^128, rounded to nearest
    0xaa7eebfb9df9de8ep+787L,   // 10^256, rounded to nearest
    0xe319a0aea60e91c7p+1637L,  // 10^512, rounded to nearest
    0xc976758681750c17p+3338L,  // 10^1024, rounded to nearest
    0x9e8b3b5dc53d5de5p+6740L,  // 10^2048, rounded to nearest
    0xc46052028a20979bp+13543L, // 10^4096, rounded to nearest
};

// Returns x * 10^q. Every step is one rounded Real operation, in this order:
// at most one pre-scaling by 10^4096 (when |q| > 4096), then p = 10^(|q| mod 8)
// multiplied by the table power of each set bit of |q| div 8 from the lowest up,
// then one multiplication (q > 0) or one division (q < 0) of x by p.
// Beyond the range of Real the result is an infinity or 0. constexpr, so that
// tables of its powers can be made by the compiler (which rounds Real operations
// as the x87 does; the tests compare such tables with calls at run time).
constexpr Real ScaleByPowerOfTen(Real x, int q) {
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
  const unsigned a = q > 0 ? static_cast<unsigned>(q) : 0u - static_cast<unsigned>(q);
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
