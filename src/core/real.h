// Real, Vector and Matrix: the numeric types of every computation.
//
// Real is the 80-bit x87 extended type (64-bit significand). Every operation is
// rounded to nearest, ties to even; the order of operations written in the code is
// part of the output, so nothing may be fused or reordered (-ffp-contract=off).
#pragma once

#include <cfloat>
#include <cstddef>
#include <vector>

#if !defined(__x86_64__)
#error "orbclone needs an x86-64 processor: Real is the x87 80-bit extended type, and the number texts use SSE2"
#endif

#if defined(__FAST_MATH__)
#error "orbclone must not be built with -ffast-math: the digits of its output depend on IEEE rounding"
#endif

using Real = long double;
static_assert(LDBL_MANT_DIG == 64, "Real must be the 80-bit extended type with a 64-bit significand");

// An array of Real indexed from 1 to n, created zero-filled.
class Vector {
 public:
  Vector() = default;
  explicit Vector(int n) : values_(n > 0 ? static_cast<std::size_t>(n) : 0, Real(0)) {}
  Real& operator()(int i) { return values_[static_cast<std::size_t>(i - 1)]; }
  const Real& operator()(int i) const { return values_[static_cast<std::size_t>(i - 1)]; }
  int size() const { return static_cast<int>(values_.size()); }

 private:
  std::vector<Real> values_;
};

// An n-by-n array of Real indexed (row, column) from 1, created zero-filled.
class Matrix {
 public:
  Matrix() = default;
  explicit Matrix(int n) : n_(n > 0 ? n : 0), values_(static_cast<std::size_t>(n_) * n_, Real(0)) {}
  Real& operator()(int row, int column) {
    return values_[static_cast<std::size_t>(row - 1) * n_ + static_cast<std::size_t>(column - 1)];
  }
  const Real& operator()(int row, int column) const {
    return values_[static_cast<std::size_t>(row - 1) * n_ + static_cast<std::size_t>(column - 1)];
  }
  int size() const { return n_; }

 private:
  int n_ = 0;
  std::vector<Real> values_;
};
