#include "run/clone_check.h"

#include <algorithm>
#include <vector>

#include "run/parallel_blocks.h"

bool SumClones(const ClonePlan& plan, const CloneColumns& columns, std::int64_t count, int threads,
               const std::function<bool()>& stop, CloneSums& sums) {
  const std::int64_t blocks = count > 0 ? (count + kCheckBlockClones - 1) / kCheckBlockClones : 0;
  std::vector<CloneBlockSums> block_sums(static_cast<std::size_t>(blocks));
  const bool done = ForEachBlock(
      static_cast<std::size_t>(blocks), threads,
      [&](std::size_t b, std::size_t) {
        const std::int64_t first = static_cast<std::int64_t>(b) * kCheckBlockClones;
        SumCloneBlock(plan, columns, first, std::min(first + kCheckBlockClones, count), block_sums[b]);
      },
      stop);
  if (!done) return false;
  sums = CloneSums();
  for (const CloneBlockSums& block : block_sums) sums.AddBlock(block);
  return true;
}

bool CountPairs(const double* offsets, int k, std::int64_t count, double limit, int bins, int threads,
                const std::function<bool()>& stop, std::vector<std::int64_t>& counts) {
  const std::size_t size = static_cast<std::size_t>(PairCount(k)) * static_cast<std::size_t>(bins) *
                           static_cast<std::size_t>(bins);
  const std::int64_t blocks = count > 0 ? (count + kCheckBlockClones - 1) / kCheckBlockClones : 0;
  std::vector<std::vector<std::uint32_t>> own(static_cast<std::size_t>(std::max(threads, 1)));
  const bool done = ForEachBlock(
      static_cast<std::size_t>(blocks), threads,
      [&](std::size_t b, std::size_t t) {
        std::vector<std::uint32_t>& mine = own[t];
        if (mine.empty()) mine.assign(size, 0);
        const std::int64_t first = static_cast<std::int64_t>(b) * kCheckBlockClones;
        AddPairCounts(offsets, k, first, std::min(first + kCheckBlockClones, count), limit, bins, mine.data());
      },
      stop);
  if (!done) return false;
  counts.assign(size, 0);
  for (const std::vector<std::uint32_t>& mine : own) {
    for (std::size_t c = 0; c < mine.size(); ++c) counts[c] += mine[c];
  }
  return true;
}
