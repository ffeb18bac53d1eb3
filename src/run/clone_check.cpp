/*
 * Works out figures over many clones by splitting the work into numbered blocks that ForEachBlock
 * hands to threads. A block writes only to a place of its own, chosen by its block or thread
 * number, so the sums and counts need no lock. What the blocks made is joined on the calling
 * thread afterwards, except for the sorted parts, which are merged in further rounds of blocks. A
 * stop ends a function with false before any joining.
 */
#include "run/clone_check.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

#include "run/parallel_blocks.h"
#include "run/thread_count.h"

bool SumClones(const ClonePlan& plan, const CloneColumns& columns, std::int64_t count, int threads,
               const StopCheck& stop, CloneSums& sums) {
  // Rounded up, so a last, shorter block takes the rest: 4097 clones make 2 blocks, the second
  // holding clone 4096 alone.
  const std::int64_t blocks = count > 0 ? (count + kCheckBlockClones - 1) / kCheckBlockClones : 0;
  std::vector<CloneBlockSums> block_sums(static_cast<std::size_t>(blocks));
  const bool done = ForEachBlock(
      static_cast<std::size_t>(blocks), threads,
      [&](std::size_t b, std::size_t) {
        const std::int64_t first = static_cast<std::int64_t>(b) * kCheckBlockClones;
        SumCloneBlock(plan, columns, first, std::min(first + kCheckBlockClones, count), block_sums[b]);
        return true;
      },
      stop).done();
  if (!done) return false;
  // Reached only when no stop came, so a stopped run leaves the caller's sums as they were.
  sums = CloneSums();
  for (const CloneBlockSums& block : block_sums) sums.AddBlock(block);
  return true;
}

bool CountPairs(const double* offsets, int k, std::int64_t count, double limit, int bins, int threads,
                const StopCheck& stop, std::vector<std::int64_t>& counts) {
  const std::size_t size = static_cast<std::size_t>(PairCount(k)) * static_cast<std::size_t>(bins) *
                           static_cast<std::size_t>(bins);
  const std::int64_t blocks = count > 0 ? (count + kCheckBlockClones - 1) / kCheckBlockClones : 0;
  std::vector<std::vector<std::uint32_t>> own(static_cast<std::size_t>(std::max(threads, 1)));
  const bool done = ForEachBlock(
      static_cast<std::size_t>(blocks), threads,
      [&](std::size_t b, std::size_t t) {
        std::vector<std::uint32_t>& mine = own[t];
        // A thread's table is made at its first block; a thread that got none keeps an empty one,
        // which adds nothing below.
        if (mine.empty()) mine.assign(size, 0);
        const std::int64_t first = static_cast<std::int64_t>(b) * kCheckBlockClones;
        AddPairCounts(offsets, k, first, std::min(first + kCheckBlockClones, count), limit, bins, mine.data());
        return true;
      },
      stop).done();
  if (!done) return false;
  counts.assign(size, 0);
  for (const std::vector<std::uint32_t>& mine : own) {
    for (std::size_t c = 0; c < mine.size(); ++c) counts[c] += mine[c];
  }
  return true;
}

bool KolmogorovDistance(const double* q, std::int64_t count, int n, int threads, const StopCheck& stop,
                        double& distance) {
  // Stands as the answer for no clones and for a NaN among the values; both return true.
  distance = std::numeric_limits<double>::quiet_NaN();
  if (count <= 0) return true;
  const std::size_t size = static_cast<std::size_t>(count);
  // F of every value, in parts sorted on the threads.
  const std::size_t parts = std::min<std::size_t>(size, 4 * static_cast<std::size_t>(ClampThreads(threads)));
  std::vector<double> f(size);
  std::vector<std::size_t> bounds(parts + 1);
  // There are at most as many parts as values, so none is empty: 10 values in 4 parts give the
  // bounds 0, 2, 5, 7, 10.
  for (std::size_t p = 0; p <= parts; ++p) bounds[p] = size * p / parts;
  std::atomic<bool> nan{false};
  if (!ForEachBlock(
          parts, threads,
          [&](std::size_t p, std::size_t) {
            for (std::size_t r = bounds[p]; r < bounds[p + 1]; ++r) {
              f[r] = ChiSquareCdf(n, q[r]);
              if (std::isnan(f[r])) nan = true;
            }
            // std::sort needs a proper order, which NaN breaks. A NaN in this part has set the
            // flag by now; one seen in another part makes the sort needless.
            if (!nan) std::sort(f.begin() + static_cast<std::ptrdiff_t>(bounds[p]), f.begin() + static_cast<std::ptrdiff_t>(bounds[p + 1]));
            return true;
          },
          stop).done()) {
    return false;
  }
  if (nan) return true;
  // The sorted parts merged two by two, round after round, the pairs of a round
  // on the threads.
  std::vector<double> other(size);
  while (bounds.size() > 2) {
    // The number of sorted parts, halved and rounded up: 5 parts make 3 pairs.
    const std::size_t pairs = (bounds.size() - 1 + 1) / 2;
    std::vector<std::size_t> merged;
    for (std::size_t p = 0; p < bounds.size(); p += 2) merged.push_back(bounds[p]);
    // With an odd number of parts, every second bound misses the end, so it is added: 0, 3, 6, 10
    // becomes 0, 6, 10.
    if (merged.back() != size) merged.push_back(size);
    if (!ForEachBlock(
            pairs, threads,
            [&](std::size_t m, std::size_t) {
              const std::size_t from = bounds[2 * m];
              // A last part without a partner gets middle and to both at the end, so the merge
              // just copies it; it must reach other too, because the buffers are swapped after the
              // round.
              const std::size_t middle = bounds[std::min(2 * m + 1, bounds.size() - 1)];
              const std::size_t to = bounds[std::min(2 * m + 2, bounds.size() - 1)];
              std::merge(f.begin() + static_cast<std::ptrdiff_t>(from), f.begin() + static_cast<std::ptrdiff_t>(middle),
                         f.begin() + static_cast<std::ptrdiff_t>(middle), f.begin() + static_cast<std::ptrdiff_t>(to),
                         other.begin() + static_cast<std::ptrdiff_t>(from));
              return true;
            },
            stop).done()) {
      return false;
    }
    f.swap(other);
    bounds.swap(merged);
  }
  const double total = static_cast<double>(count);
  double above = -std::numeric_limits<double>::infinity(), below = above;
  for (std::size_t r = 0; r < size; ++r) {
    // F is compared with the step function just after and just before each value. For F values 0.2
    // and 0.9, above is 0.3 (0.5 - 0.2) and below is 0.4 (0.9 - 0.5), so the distance is 0.4.
    above = std::max(above, static_cast<double>(r + 1) / total - f[r]);
    below = std::max(below, f[r] - static_cast<double>(r) / total);
  }
  distance = above > below ? above : below;
  return true;
}

bool AbsQuantiles(const double* offsets, int k, std::int64_t count, double q, int threads,
                  const StopCheck& stop, std::vector<double>& quantiles) {
  quantiles.assign(static_cast<std::size_t>(k), std::numeric_limits<double>::quiet_NaN());
  if (count <= 0) return true;
  const int used = std::clamp(threads, 1, 4);
  std::vector<std::vector<double>> rooms(static_cast<std::size_t>(used));
  const std::size_t size = static_cast<std::size_t>(count);
  return ForEachBlock(
      static_cast<std::size_t>(k), used,
      [&](std::size_t j, std::size_t t) {
        std::vector<double>& a = rooms[t];
        // The room is used again for the thread's next column; the loop overwrites the whole of
        // it, so the order left by nth_element does not matter.
        a.resize(size);
        bool nan = false;
        for (std::size_t r = 0; r < size; ++r) {
          a[r] = std::fabs(offsets[r * static_cast<std::size_t>(k) + j]);
          nan = nan || std::isnan(a[r]);
        }
        if (nan) return true;  // stays NaN
        const double v = static_cast<double>(count - 1) * q;
        // No next value exists here, and the tail searched below would be empty. A single clone
        // always ends here when q is 0 or more.
        if (v >= static_cast<double>(count - 1)) {
          quantiles[j] = *std::max_element(a.begin(), a.end());
          return true;
        }
        const double below = v < 0 ? 0 : std::floor(v);
        const std::size_t lower = static_cast<std::size_t>(below);
        // Cheaper than a full sort: nothing after position lower is smaller than a[lower], so the
        // next order statistic is the least of the tail.
        std::nth_element(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(lower), a.end());
        const double x = a[lower];
        const double y = v < 0 ? x : *std::min_element(a.begin() + static_cast<std::ptrdiff_t>(lower) + 1, a.end());
        const double g = v < 0 ? 0 : v - below;
        const double d = y - x;
        // For the values 1, 2, 3, 4 and q = 0.9, v is 2.7, x is 3, y is 4 and g is 0.7, which
        // gives 4 - 1 * 0.3 = 3.7.
        quantiles[j] = g >= 0.5 ? y - d * (1 - g) : x + d * g;
        return true;
      },
      stop).done();
}
