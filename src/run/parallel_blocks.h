// ForEachBlock: independent blocks of work on several threads, with a stop check
// on the calling thread and the lowest block that failed: the one block runner of
// the readers, the sums and the conversions that run over a whole array (the
// clone file's two passes, the check's sums, elements to states and back).
//
// work(b, t) is called once for every block b in [0, blocks) until one fails, on
// `threads` threads, t (from 0, below `threads`) naming the thread (0 the calling
// thread: for rooms of its own, say): the calling thread and threads - 1 others
// (fewer when there are fewer blocks, or when a thread cannot be started; at most
// kMaxCloneThreads in all), the others started with every signal a handler acts on
// held back, so that the signals go to the calling thread. Blocks are claimed in
// increasing order: when a block is begun, every block before it has been begun.
// work must be safe on several threads at once for different blocks.
//
// work returns false when its block failed (a record refused, a line at fault):
// no block is begun after that, and the outcome names the lowest block that
// failed, whatever the thread count. Every block below it was begun, so every one
// of them was done in full: a caller that keeps each block's fault finds the
// first fault of the whole array in that block's.
//
// stop (may be empty) runs on the calling thread only, at least every
// kStopCheckInterval while the work goes on (between the calling thread's own
// blocks and while it waits for the others); once it returns true no block is
// begun any more. ForEachBlock returns when every block begun is done.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>

#include "core/stop_check.h"

inline constexpr std::size_t kNoBlock = std::numeric_limits<std::size_t>::max();

struct BlocksOutcome {
  bool stopped = false;           // the stop check said so (a failure may have come too)
  std::size_t failed = kNoBlock;  // the lowest block whose work returned false, or kNoBlock
  bool done() const { return !stopped && failed == kNoBlock; }  // every block done, none failed
};

using BlockWork = std::function<bool(std::size_t block, std::size_t thread)>;

BlocksOutcome ForEachBlock(std::size_t blocks, int threads, const BlockWork& work, const StopCheck& stop);
