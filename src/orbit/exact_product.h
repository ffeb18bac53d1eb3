// Error-free transformations of Real arithmetic: a product or a sum as the rounded
// result and its exact rest, with no fused operation.
#pragma once

#include "core/real.h"

// a * b exactly, as hi + lo: Dekker's product with Veltkamp's split of each factor
// into two halves of 32 bits (2^32 + 1 for a 64-bit significand), no fused operation.
// Exact while the products stay inside the Reals' range (no overflow, no underflow
// of lo).
inline void ExactProduct(Real a, Real b, Real& hi, Real& lo) {
  constexpr Real kSplit = 0x1p32L + 1;
  hi = a * b;
  Real t = kSplit * a;
  const Real a_high = t - (t - a), a_low = a - a_high;
  t = kSplit * b;
  const Real b_high = t - (t - b), b_low = b - b_high;
  lo = ((a_high * b_high - hi) + a_high * b_low + a_low * b_high) + a_low * b_low;
}

// a + b exactly, as sum + rest: Knuth's two-sum (no branch on the magnitudes).
// Exact while the sum does not overflow.
inline void TwoSum(Real a, Real b, Real& sum, Real& rest) {
  sum = a + b;
  const Real b_virtual = sum - a;
  rest = (a - (sum - b_virtual)) + (b - b_virtual);
}
