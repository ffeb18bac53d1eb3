/*
 * Reduces clone records to the sums a covariance check needs. SumCloneBlock reads values and codes
 * in place, scales the offsets and, given a factor, turns them into a squared distance whose code
 * is compared with the written one. CloneSums::AddBlock folds finished blocks into Real totals.
 * AddPairCounts takes offsets in the layout SumCloneBlock stores, and ChiSquareCdf stands alone.
 */
#include "stats/clone_sums.h"

#include <cmath>
#include <cstring>

#include "core/real_slot.h"

std::int64_t ScaledDistance(double q, int n) {
  const double x = q * 100.0 / n;
  if (std::isnan(x)) return 0;
  const double b = std::nearbyint(x);  // the default rounding: to nearest, ties to even
  // Both limits come before the cast, because converting an infinite or too large double to an
  // integer is undefined.
  if (b > 1e9) return 1000000000;
  if (b < 0) return 0;
  return static_cast<std::int64_t>(b);
}

std::int64_t CodeOfScaledDistance(std::int64_t b) {
  if (b < 0) b = 0;
  // One formula per hundred of b: 62 gives 9962, 150 gives 4999, 250 gives 510099, 350 gives
  // 990049. Neighbours can share a code at a seam: 99 and 100 both give 9999.
  if (b <= 99) return 9900 + b;
  if (b <= 199) return (199 - b) * 100 + 99;
  if (b <= 299) return (b - 199 < 99 ? b - 199 : 99) * 10000 + 99;
  if (b <= 399) return 990000 + 399 - b;
  return 990000;
}

int BandOfCode(std::int64_t c) {
  if (c < 0 || c > 990099) return -1;
  const std::int64_t high = c / 10000, middle = (c / 100) % 100, low = c % 100;
  if (c == 9900) return 0;
  // The limits on low and middle keep the bands disjoint: 9999 belongs here, not to band 2, and
  // 990099 to band 3, not 4.
  if (high == 0 && middle == 99 && low >= 1) return 1;
  if (high == 0 && low == 99 && middle <= 98) return 2;
  if (high >= 1 && middle == 0 && low == 99) return 3;
  if (high == 99 && middle == 0 && low >= 1 && low <= 98) return 4;
  if (c == 990000) return 5;
  return -1;
}

void CloneSums::AddBlock(const CloneBlockSums& block) {
  for (int f = 0; f < kCloneValues; ++f) {
    differs[f] = differs[f] || block.differs[f];
    raw2[f] += block.raw2[f];
    u[f] += block.u[f];
    for (int g = 0; g < kCloneValues; ++g) uu[f][g] += block.uu[f][g];
  }
  for (int b = 0; b < kCodeBands; ++b) bands[b] += block.bands[b];
  outside += block.outside;
  disagreeing += block.disagreeing;
}

void SumCloneBlock(const ClonePlan& plan, const CloneColumns& columns, std::int64_t first, std::int64_t end,
                   CloneBlockSums& sums) {
  const int k = plan.k;
  for (std::int64_t r = first; r < end; ++r) {
    for (int f = 0; f < kCloneValues; ++f) {
      const Real v = LoadReal(columns.values[f] + r * columns.stride[f]);
      if (v != columns.nominal[f]) sums.differs[f] = true;
    }
    double u[kCloneValues];
    for (int j = 0; j < k; ++j) {
      const int f = plan.field[j];
      const Real d = LoadReal(columns.values[f] + r * columns.stride[f]) - columns.nominal[f];
      const double raw = static_cast<double>(d);
      sums.raw2[j] += raw * raw;
      if (plan.scaled) {
        const Real scaled = d / plan.scale[j];
        u[j] = static_cast<double>(scaled);
        sums.u[j] += u[j];
      }
    }
    std::int64_t code = 0;
    const char* at = columns.codes + r * columns.code_stride;
    if (columns.code_bytes == 8) {
      std::memcpy(&code, at, 8);
    } else {
      // Widened through a signed type, so a negative code stays negative and counts as outside.
      std::int32_t narrow = 0;
      std::memcpy(&narrow, at, 4);
      code = narrow;
    }
    const int band = BandOfCode(code);
    if (band >= 0) {
      ++sums.bands[band];
    } else {
      ++sums.outside;
    }
    if (!plan.scaled) continue;
    for (int i = 0; i < k; ++i) {
      for (int j = i; j < k; ++j) sums.uu[i][j] += u[i] * u[j];
    }
    // Indexed by the clone's own r, not by its place in the block, so disjoint blocks write
    // disjoint rows.
    if (plan.offsets != nullptr) std::memcpy(plan.offsets + r * k, u, sizeof(double) * static_cast<std::size_t>(k));
    if (plan.factor == nullptr) continue;
    double y[kCloneValues];
    double q = 0;
    for (int i = 0; i < k; ++i) {
      double s = u[i];
      // Needs y(0) to y(i-1) finished. With factor rows (1) and (0.5, 0.5) and u = (1, 0.75), y =
      // (1, 0.5) and q = 1.25; b is 62.5 rounded to even, 62.
      for (int j = 0; j < i; ++j) s -= plan.factor[i * k + j] * y[j];
      y[i] = s / plan.factor[i * k + i];
      q += y[i] * y[i];
    }
    if (plan.dist2 != nullptr) plan.dist2[r] = q;
    const std::int64_t b = ScaledDistance(q, k);
    if (CodeOfScaledDistance(b - 1) != code && CodeOfScaledDistance(b) != code && CodeOfScaledDistance(b + 1) != code) {
      ++sums.disagreeing;
    }
  }
}

void AddPairCounts(const double* offsets, int k, std::int64_t first, std::int64_t end, double limit, int bins,
                   std::uint32_t* counts) {
  const double width = 2 * limit;
  const std::size_t cells = static_cast<std::size_t>(bins) * static_cast<std::size_t>(bins);
  for (std::int64_t r = first; r < end; ++r) {
    int bin[kCloneValues];
    for (int j = 0; j < k; ++j) {
      const double at = std::floor((offsets[r * k + j] + limit) / width * bins);
      // Tested as a double, before the cast. With limit 4 and 8 bins, offset -4 falls in bin 0, 0
      // in bin 4, and 4 gives 8, which is outside.
      bin[j] = at >= 0 && at < bins ? static_cast<int>(at) : -1;  // NaN compares false
    }
    std::uint32_t* pair = counts;
    for (int row = 1; row < k; ++row) {
      // The table pointer moves on even when a clone is not counted, so each pair keeps its own
      // table.
      for (int col = 0; col < row; ++col, pair += cells) {
        if (bin[row] >= 0 && bin[col] >= 0) ++pair[static_cast<std::size_t>(bin[row] * bins + bin[col])];
      }
    }
  }
}

double ChiSquareCdf(int n, double x) {
  if (std::isnan(x)) return x;
  if (x <= 0) return 0;
  // Also keeps +inf out of the series, where zero times infinity would give NaN.
  if (x > 2000) return 1;
  const double y = x / 2;
  const double fall = std::exp(-y);
  double sum = 0;
  if (n % 2 == 0) {
    double term = 1;  // y^k / k!
    for (int k = 0; k < n / 2; ++k) {
      sum += term;
      term *= y / (k + 1);
    }
    return 1 - fall * sum;
  }
  const double root = std::sqrt(y);
  double term = 2 * root / std::sqrt(3.14159265358979323846);  // y^(1/2) / Gamma(3/2)
  // For n = 1 the loop does not run and erf alone is the result; n = 3 takes one term.
  for (int k = 1; k <= (n - 1) / 2; ++k) {
    sum += term;
    term *= y / (k + 0.5);
  }
  return std::erf(root) - fall * sum;
}
