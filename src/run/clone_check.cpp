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
