// A Real in a 16-byte slot, as numpy's longdouble holds it: the 10 bytes of the
// 80-bit value, then 6 bytes of 0, so that equal values are equal bytes.
#pragma once

#include <cstddef>
#include <cstring>

#include "core/real.h"

static_assert(sizeof(Real) == 16, "a Real must take 16 bytes, as numpy's longdouble does");
inline constexpr std::size_t kRealBytes = 10;          // the bytes of the 80-bit value
inline constexpr std::size_t kRealSlotBytes = sizeof(Real);

// x into the slot: its 10 bytes, then the padding zeroed.
inline void StoreReal(char* slot, const Real& x) {
  std::memcpy(slot, &x, kRealBytes);
  std::memset(slot + kRealBytes, 0, kRealSlotBytes - kRealBytes);
}

// The Real in the slot (its padding is not read).
inline Real LoadReal(const char* slot) {
  Real x = 0;
  std::memcpy(&x, slot, kRealBytes);
  return x;
}
