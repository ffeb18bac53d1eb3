#include "stats/record_step.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/split_real.h"

// The sums below are done a few rows at a time: the rows' running sums stay in
// registers and share the load of the vector entry they all multiply. Every sum
// still takes its terms one by one in increasing index order, rounded after each
// addition, so the bits are those of the row-by-row loops written in the header.

namespace {

// Rows r, r + 1, r + 2 (0-based) of the row products T = M v over all n columns,
// each T(r) = M(r,j)·v(j) + T(r) for j = 1 to n.
inline void RowProducts3(const Real* row, std::size_t stride, const Real* v, int n, Real& t0, Real& t1, Real& t2) {
  const Real* r0 = row;
  const Real* r1 = row + stride;
  const Real* r2 = row + 2 * stride;
  Real a = 0, b = 0, c = 0;
  for (int j = 0; j < n; ++j) {
    const Real vj = v[j];
    a = r0[j] * vj + a;
    b = r1[j] * vj + b;
    c = r2[j] * vj + c;
  }
  t0 = a;
  t1 = b;
  t2 = c;
}

inline Real RowProduct(const Real* row, const Real* v, int n) {
  Real t = 0;
  for (int j = 0; j < n; ++j) t = row[j] * v[j] + t;
  return t;
}

// d'·M·d for M stored row by row with the given stride.
Real QuadraticFormAt(const Real* m, std::size_t stride, const Real* v, int n) {
  // Each row product T(r) is finished before it enters the outer sum, and no T(r)
  // depends on the outer sum, so folding T(r) in as soon as it is complete gives the
  // same bits as keeping all n of them first, with no work vector.
  Real S = 0;
  int r = 0;
  for (; r + 3 <= n; r += 3) {
    Real t0, t1, t2;
    RowProducts3(m + static_cast<std::size_t>(r) * stride, stride, v, n, t0, t1, t2);
    S = t0 * v[r] + S;
    S = t1 * v[r + 1] + S;
    S = t2 * v[r + 2] + S;
  }
  for (; r < n; ++r) S = RowProduct(m + static_cast<std::size_t>(r) * stride, v, n) * v[r] + S;
  return S;
}

// x rounded to double for the bound, or an infinity when x lies beyond the doubles
// (or is not a number), which the bound refuses.
inline double ForBound(Real x) {
  return fabsl(x) <= 1e300L ? static_cast<double>(x) : __builtin_inf();
}

// The deviates as two doubles each, (high, low) side by side, whose sum is the
// deviate exactly (see split_real.h and PolarPairsToDeviates).
struct JoinedDeviates {
  const double* pairs;
  template <typename Index>
  Real operator()(Index at) const {
    return JoinReal(pairs[2 * static_cast<std::size_t>(at)], pairs[2 * static_cast<std::size_t>(at) + 1]);
  }
};
// The deviates as whole Reals (DeviateForm::kReals).
struct WholeDeviates {
  const Real* z;
  template <typename Index>
  Real operator()(Index at) const {
    return z[static_cast<std::size_t>(at)];
  }
};

// Row k (0-based) of L's lower triangle, packed row by row, has its entries 0 .. k
// from k (k + 1) / 2 on.
constexpr std::size_t RowStart(int k) { return static_cast<std::size_t>(k) * static_cast<std::size_t>(k + 1) / 2; }

// d = L z with L's lower triangle: d(k) = z(j)·L(k,j) + d(k) for j = 1 to k, from 0.
// Three rows at a time: the columns all three share, then the two the last two
// share, then the last row's diagonal term. Each d(k) goes to out(k, d(k)).
template <int kFixed, typename Deviates, typename Out>
inline void LowerTimesOf(const Real* L, Deviates z, int count, Out out) {
  const int n = kFixed > 0 ? kFixed : count;
  int k = 0;
  for (; k + 3 <= n; k += 3) {
    const std::size_t l0 = RowStart(k);
    const std::size_t l1 = RowStart(k + 1);
    const std::size_t l2 = RowStart(k + 2);
    Real a = 0, b = 0, c = 0;
    for (int j = 0; j <= k; ++j) {
      const Real zj = z(j);
      const std::size_t jj = static_cast<std::size_t>(j);
      a = zj * L[l0 + jj] + a;
      b = zj * L[l1 + jj] + b;
      c = zj * L[l2 + jj] + c;
    }
    const Real z1 = z(k + 1);
    b = z1 * L[l1 + static_cast<std::size_t>(k) + 1] + b;
    c = z1 * L[l2 + static_cast<std::size_t>(k) + 1] + c;
    c = z(k + 2) * L[l2 + static_cast<std::size_t>(k) + 2] + c;
    out(k, a);
    out(k + 1, b);
    out(k + 2, c);
  }
  for (; k < n; ++k) {
    const std::size_t l = RowStart(k);
    Real a = 0;
    for (int j = 0; j <= k; ++j) a = z(j) * L[l + static_cast<std::size_t>(j)] + a;
    out(k, a);
  }
}

// With n fixed at compile time for the system's parameter counts (6 to 9), so the
// loops unroll.
template <typename Deviates, typename Out>
void LowerTimes(const Real* L, Deviates z, int n, Out out) {
  switch (n) {
    case 6: return LowerTimesOf<6>(L, z, n, out);
    case 7: return LowerTimesOf<7>(L, z, n, out);
    case 8: return LowerTimesOf<8>(L, z, n, out);
    case 9: return LowerTimesOf<9>(L, z, n, out);
    default: return LowerTimesOf<0>(L, z, n, out);
  }
}

// Where each d(k) goes: stored, rounded to double for the bound, and added to
// base(k) for the record's value.
struct StoreSums {
  Real* d;
  double* rounded;
  Real* sums;
  const Real* base;
  void operator()(int k, Real x) const {
    d[k] = x;
    rounded[k] = ForBound(x);
    sums[k] = base[k] + x;
  }
};

// The code of a scaled distance b >= 0, by its band.
std::int32_t CodeOfScaledDistance(std::int32_t b) {
  std::int32_t high, middle, low;
  if (b <= 99) {
    high = 0, middle = 99, low = b;
  } else if (b <= 199) {
    high = 0, middle = 199 - b, low = 99;
  } else if (b <= 299) {
    high = b - 199, middle = 0, low = 99;
  } else if (b <= 399) {
    high = 99, middle = 0, low = 399 - b;
  } else {
    high = 99, middle = 0, low = 0;
  }
  if (high > 99) high = 99;  // only b = 299 gets here (100)
  return high * 10000 + middle * 100 + low;
}

// Magnitudes between which a double keeps the full relative precision of every
// value and product the bound below meets (products of three stay above the
// double underflow's absolute error, which the bound also allows for).
constexpr double kSmallest = 1e-290;
constexpr double kLargest = 1e290;
// The most parameters the bound is taken for (its work space); more go to Q.
constexpr int kMostBounded = 16;

using Double2 = double __attribute__((vector_size(16)));

}  // namespace

Real QuadraticForm(int n, const Matrix& M, const Vector& d) {
  if (n <= 0) return 0;
  return QuadraticFormAt(&M(1, 1), static_cast<std::size_t>(M.size()), &d(1), n);
}

void MakeDeviationCode(int n, Real Q, std::int32_t& code) {
  Real t = Q * 100;
  t = t / n;
  std::int32_t b;
  if (!(t < 2147483647.5L)) {
    // Would round above INT32_MAX; NaN lands here too. All grade as "far".
    b = INT32_MAX;
  } else if (t < -2147483648.0L) {
    b = INT32_MIN;  // raised to 0 below in any case
  } else {
    b = static_cast<std::int32_t>(nearbyintl(t));  // to nearest, ties to even (the default mode)
  }
  if (b < 0) b = 0;
  code = CodeOfScaledDistance(b);
}

RecordStep::RecordStep(int n, const Matrix& L, const Matrix& M, const Real* base)
    : n_(n),
      base_(n > 0 ? static_cast<std::size_t>(n) : 0, Real(0)),
      d_copy_(n > 0 ? static_cast<std::size_t>(n) : 0),
      d_wide_(n > kMostBounded ? static_cast<std::size_t>(n) : 0) {
  TakeFactor(L);
  TakeInverse(M);
  if (base != nullptr) base_.assign(base, base + base_.size());
}

// L's lower triangle, packed.
void RecordStep::TakeFactor(const Matrix& L) {
  const int n = n_ > 0 ? n_ : 0;
  lower_.assign(RowStart(n), Real(0));
  for (int k = 0; k < n; ++k) {
    for (int j = 0; j <= k; ++j) {
      // A smaller L reads as zeros.
      lower_[RowStart(k) + static_cast<std::size_t>(j)] = k < L.size() ? L(k + 1, j + 1) : 0;
    }
  }
}

// M, all its entries, and from it the data of the bound.
void RecordStep::TakeInverse(const Matrix& M) {
  const std::size_t size = static_cast<std::size_t>(M.size());
  const std::size_t count = size * size;
  const Real* m = count > 0 ? &M(1, 1) : nullptr;
  m_copy_.assign(count, Real(0));
  if (count > 0) std::memcpy(m_copy_.data(), m, count * sizeof(Real));
  m_stride_ = size;

  const int n = n_;
  usable_ = n >= 1 && n <= kMostBounded && size >= static_cast<std::size_t>(n);
  if (!usable_) return;
  padded_ = (n + 1) & ~1;
  upper_.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(padded_), 0.0);
  diagonal_.assign(static_cast<std::size_t>(n), 0.0);
  auto at = [&](int r, int j) { return m_copy_[static_cast<std::size_t>(r) * size + static_cast<std::size_t>(j)]; };
  for (int r = 0; r < n; ++r) {
    for (int j = 0; j < n; ++j) {
      const Real a = fabsl(at(r, j));
      if (at(r, j) != 0 && !(a >= kSmallest && a <= kLargest)) usable_ = false;  // NaN too
    }
    if (!(at(r, r) > 0)) usable_ = false;  // the scaling needs a positive diagonal
  }
  if (!usable_) return;
  Real norm_squared = 0;
  for (int r = 0; r < n; ++r) {
    diagonal_[static_cast<std::size_t>(r)] = static_cast<double>(at(r, r));
    for (int j = 0; j < n; ++j) {
      if (j >= r) {
        const Real entry = j == r ? at(r, r) : at(r, j) + at(j, r);
        upper_[static_cast<std::size_t>(r) * static_cast<std::size_t>(padded_) + static_cast<std::size_t>(j)] =
            static_cast<double>(entry);
      }
      const Real scaled = fabsl(at(r, j)) / sqrtl(at(r, r) * at(j, j));
      norm_squared += scaled * scaled;
    }
  }
  const Real norm = sqrtl(norm_squared);
  if (!(norm < kLargest)) {  // NaN too
    usable_ = false;
    return;
  }
  scaled_norm_ = static_cast<double>(norm) * 1.01;
}

namespace {

// The bound of RecordStep::CodeFromBound for n = count (kFixed when not 0).
template <int kFixed>
bool BoundedCode(const double* upper, int padded, const double* diagonal, double scaled_norm, const double* rounded,
                 int count, std::int32_t& code) {
  const int n = kFixed > 0 ? kFixed : count;
  double x = 0;  // the sum of M(i,i) d(i)^2
  for (int k = 0; k < n; ++k) {
    const double a = std::fabs(rounded[k]);
    if (!(a >= kSmallest && a <= kLargest)) return false;
    x += diagonal[k] * (rounded[k] * rounded[k]);
  }
  const int pairs = (n + 1) / 2;
  Double2 v[kMostBounded / 2];
#pragma GCC unroll 8
  for (int p = 0; p < pairs; ++p) v[p] = Double2{rounded[2 * p], 2 * p + 1 < n ? rounded[2 * p + 1] : 0.0};
  // Two lanes throughout: each row's products summed lane by lane, times d'(r), into
  // the lanes of the outer sum; one addition of the two lanes at the end.
  Double2 lanes = {0, 0};
#pragma GCC unroll 16
  for (int r = 0; r < n; ++r) {
    const double* row = upper + static_cast<std::size_t>(r) * static_cast<std::size_t>(padded);
    Double2 t = {0, 0};
#pragma GCC unroll 8
    for (int p = r / 2; p < pairs; ++p) {  // the pairs that hold columns r and up
      Double2 u;
      std::memcpy(&u, row + 2 * p, sizeof u);
      t += u * v[p];
    }
    lanes += t * rounded[r];
  }
  const double S = lanes[0] + lanes[1];
  const double A = scaled_norm * (x * 1.01);
  if (!(std::isfinite(S) && std::isfinite(A))) return false;
  const double t = (S * 100.0) / n;
  const double bound = ((3.0 * n + 16.0) * 0x1p-52 * 1.001 * A + 1e-300) * 100.0 / n + 0x1p-40 * (std::fabs(t) + 1.0);
  const double lo = t - bound;
  const double hi = t + bound;
  if (!(lo > -0.5 && hi < 1e9)) return false;
  // The integer nearest to t, then exact comparisons with the half-integers around
  // it (k +- 0.5 is a double exactly): no rounded addition can move an end of the
  // interval across a half-integer.
  const double k = std::nearbyint(t);
  if (!(lo > k - 0.5 && hi < k + 0.5)) return false;
  code = CodeOfScaledDistance(static_cast<std::int32_t>(k));
  return true;
}

}  // namespace

// The code from a bound on (Q·100)/n, or false when the bound does not settle it.
//
// In double (relative error at most u = 2^-52 per rounding, in any rounding mode,
// for the magnitudes allowed here): d' = d rounded; U = the upper triangle of
// M + M' (U(r,r) = M(r,r), U(r,j) = M(r,j) + M(j,r) for j > r), so that d'Ud = d'Md
// exactly; S' = the sum over r of d'(r) (the sum over j >= r of U'(r,j) d'(j)).
// With P = the sum over r, j of |M(r,j)| |d(r)| |d(j)|:
// - Q as the record step computes it rounds each term at most 2n + 2 times with
//   unit 2^-64, so |Q - d'Md| <= gamma(2n + 2, 2^-64) P;
// - S' rounds each of its terms at most 2n + 7 times with unit u (U's sum in Real
//   and in double, the two d', two products, at most n/2 + 1 in a lane of a row sum,
//   at most n in a lane of the outer sum, the final sum of the two lanes); its terms'
//   magnitudes add up to at most P, so |S' - d'Md| <= gamma(2n + 7, u) P;
// - P <= |N| X, with N(r,j) = |M(r,j)| / sqrt(M(r,r) M(j,j)), |N| its Frobenius norm
//   and X the sum of M(i,i) d(i)^2 (Cauchy-Schwarz on the scaled vector); A below
//   is that, each factor taken 1% larger than computed, far more than their roundings;
// so |Q - S'| <= (3n + 16) u A (1.001), generously, plus 1e-300 for the absolute
// errors of products that fall below the normal doubles. (Q·100)/n, rounded twice
// with unit 2^-64, and its estimate t, rounded twice with unit u, then differ by at
// most 100/n times that plus 2^-40 (|t| + 1), which also covers the few roundings
// of the bound itself. When the interval t +- bound lies in (-0.5, 10^9) and holds
// no half-integer, every value in it rounds to the same b, and so does Q's.
bool RecordStep::CodeFromBound(const double* rounded, std::int32_t& code) const {
  const double* u = upper_.data();
  const double* g = diagonal_.data();
  switch (n_) {
    case 6: return BoundedCode<6>(u, padded_, g, scaled_norm_, rounded, n_, code);
    case 7: return BoundedCode<7>(u, padded_, g, scaled_norm_, rounded, n_, code);
    case 8: return BoundedCode<8>(u, padded_, g, scaled_norm_, rounded, n_, code);
    case 9: return BoundedCode<9>(u, padded_, g, scaled_norm_, rounded, n_, code);
    default: return BoundedCode<0>(u, padded_, g, scaled_norm_, rounded, n_, code);
  }
}

// The code of a record whose offsets d_copy_ holds, and rounded_offsets the same
// rounded to double; with no rounded offsets (record 0), from Q.
void RecordStep::Grade(const double* rounded_offsets, std::int32_t& code) {
  if (rounded_offsets != nullptr && n_ <= kMostBounded && usable_ && CodeFromBound(rounded_offsets, code)) {
    q_known_ = false;
    return;
  }
  q_ = n_ > 0 ? QuadraticFormAt(m_copy_.data(), m_stride_, d_copy_.data(), n_) : 0;
  q_known_ = true;
  MakeDeviationCode(n_, q_, code);
}

// Record 0: no offsets.
void RecordStep::Nominal(Real* sums) {
  for (std::size_t k = 0; k < d_copy_.size(); ++k) {
    d_copy_[k] = 0;
    sums[k] = base_[k] + d_copy_[k];  // base + 0: a zero of either sign comes out +0
  }
}

void RecordStep::Run(const double* z, Real* sums, std::int32_t& code) {
  double on_stack[kMostBounded];
  double* rounded = n_ <= kMostBounded ? on_stack : d_wide_.data();
  const bool clone = n_ > 0 && z != nullptr;
  if (clone) {
    LowerTimes(lower_.data(), JoinedDeviates{z}, n_, StoreSums{d_copy_.data(), rounded, sums, base_.data()});
  } else {
    Nominal(sums);
  }
  Grade(clone ? rounded : nullptr, code);
}

void RecordStep::RunReals(const Real* z, Real* sums, std::int32_t& code) {
  double on_stack[kMostBounded];
  double* rounded = n_ <= kMostBounded ? on_stack : d_wide_.data();
  const bool clone = n_ > 0 && z != nullptr;
  if (clone) {
    LowerTimes(lower_.data(), WholeDeviates{z}, n_, StoreSums{d_copy_.data(), rounded, sums, base_.data()});
  } else {
    Nominal(sums);
  }
  Grade(clone ? rounded : nullptr, code);
}

Real RecordStep::squared_distance() const {
  if (!q_known_) {
    // The record's Q, from the copies of M and d that the bound was taken on.
    q_ = QuadraticFormAt(m_copy_.data(), m_stride_, d_copy_.data(), n_);
    q_known_ = true;
  }
  return q_;
}
