// The sums by which a clone file is checked against its covariance (the Python
// check, orbclone/check.py): one pass over the clones, block by block.
//
// What: for clone r (records 1 to N of a file or a draw; record 0 is the nominal
// orbit) and varied parameter j, with v its value, v0 record 0's, s its unit:
//   raw(j) = double(v - v0)        subtracted in Real, then rounded to double
//   u(j)   = double((v - v0) / s)  the offset in units of s, divided in Real
// (the order of numpy's longdouble arithmetic, value by value, so u is bit for bit
// numpy's ((values - nominal) / scale).astype(float64)). A block's sums, in double:
// sum raw(j)^2, sum u(j), sum u(i) u(j) for i <= j; for each of the nine value
// fields whether a clone's value differs from record 0's (v != v0: a NaN differs);
// the written deviation codes counted by band (BandOfCode) and those in none. With
// F, the Cholesky factor of the correlation (lower, row major, k x k): the squared
// distance Q = |F^-1 u|^2 (forward substitution in double, in index order: y(i) =
// (u(i) - sum_{j<i} F(i,j) y(j)) / F(i,i), the sum from j = 0 up; Q = sum y(i)^2),
// and whether the written code is CodeOfScaledDistance of b - 1, b or b + 1 for b =
// ScaledDistance(Q, k).
// Inputs: CloneColumns (where the values and codes are), ClonePlan (what to sum).
// Outputs: a CloneBlockSums per block, u and Q of every clone where asked;
// AddBlock adds a block's sums to Real totals, so totals added in block order are
// the same whoever summed each block.
// Status: no I/O, no threads, nothing can fail.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/elements.h"
#include "core/real.h"

// The bands of deviation codes (check.py's BANDS): 009900; 009901-009999;
// 009899-000099; 010099-990099; 990098-990001; 990000.
inline constexpr int kCodeBands = 6;

// b = round(100 Q / n), ties to even, never below 0; NaN gives 0, values above
// 10^9 (and +inf) give 10^9 (check.py's scaled_distance).
std::int64_t ScaledDistance(double q, int n);
// The code the writer gives b (check.py's code_of_scaled_distance; b below 0 is 0).
std::int64_t CodeOfScaledDistance(std::int64_t b);
// The band of a code, 0 to 5, or -1 for a code no distance makes (check.py's
// band_of_codes).
int BandOfCode(std::int64_t code);

// Where the clones are: clone r (from 0: record r + 1) of value field f (the
// entries of kParameters, e q tp node w i a1 a2 a3) at values[f] + r * stride[f],
// a Real in a 16-byte slot; its code at codes + r * code_stride, an integer of
// code_bytes (4 or 8) bytes.
struct CloneColumns {
  const char* values[kCloneValues] = {};
  std::ptrdiff_t stride[kCloneValues] = {};
  const char* codes = nullptr;
  std::ptrdiff_t code_stride = 0;
  int code_bytes = 4;
  Real nominal[kCloneValues] = {};  // record 0's values
};

// What to sum: the k varied parameters (their fields, in the covariance's order)
// and their units; u only when `scaled`; Q and the codes' agreement only with a
// factor. offsets (N x k, row major) and dist2 (N) receive u and Q when not null.
struct ClonePlan {
  int k = 0;
  int field[kCloneValues] = {};
  Real scale[kCloneValues] = {};
  bool scaled = false;
  const double* factor = nullptr;
  double* offsets = nullptr;
  double* dist2 = nullptr;
};

// One block's sums (indexes j of the varied parameters, f of the fields).
struct CloneBlockSums {
  bool differs[kCloneValues] = {};
  double raw2[kCloneValues] = {};
  double u[kCloneValues] = {};
  double uu[kCloneValues][kCloneValues] = {};  // i <= j
  std::int64_t bands[kCodeBands] = {};
  std::int64_t outside = 0;      // codes in no band
  std::int64_t disagreeing = 0;  // codes more than one step of b from Q's
};

// The totals of blocks.
struct CloneSums {
  bool differs[kCloneValues] = {};
  Real raw2[kCloneValues] = {};
  Real u[kCloneValues] = {};
  Real uu[kCloneValues][kCloneValues] = {};
  std::int64_t bands[kCodeBands] = {};
  std::int64_t outside = 0;
  std::int64_t disagreeing = 0;
  void AddBlock(const CloneBlockSums& block);
};

// The sums of clones first .. end - 1 into `sums` (which starts from zero), and
// their u and Q into plan.offsets and plan.dist2.
void SumCloneBlock(const ClonePlan& plan, const CloneColumns& columns, std::int64_t first, std::int64_t end,
                   CloneBlockSums& sums);

// The 2-D histograms of the check's picture: for every pair (row, col) of the k
// offsets with row > col, in the order (1, 0), (2, 0), (2, 1), (3, 0), ..., a
// bins x bins count of the clones whose two offsets both fall inside: offset x
// has the bin floor((x + limit) / (2 limit) * bins) when that is 0 to bins - 1
// (computed in double in that order, as plot.py's numpy form does), none
// otherwise (outside, infinite or NaN). AddPairCounts adds clones first .. end - 1
// of `offsets` (N x k, row major) to `counts` (pairs x bins x bins, [row bin][col
// bin]).
inline constexpr int PairCount(int k) { return k * (k - 1) / 2; }
void AddPairCounts(const double* offsets, int k, std::int64_t first, std::int64_t end, double limit, int bins,
                   std::uint32_t* counts);

// The chi-square distribution function of n degrees of freedom (1 to 9) at x:
// for even n, 1 - e^(-x/2) sum_{k < n/2} (x/2)^k / k!; for odd n, erf(sqrt(x/2))
// - e^(-x/2) sum_{k = 1}^{(n-1)/2} (x/2)^(k - 1/2) / Gamma(k + 1/2); 0 for x <= 0,
// 1 for x above 2000 (where e^(-x/2) leaves nothing) and for +inf, NaN for NaN.
// Accuracy: within 1e-15 of the exact value (absolute), in double precision; the
// Kolmogorov-Smirnov distance it serves compares it with ranks over N.
double ChiSquareCdf(int n, double x);
