// ForEachBlock: independent blocks of work on several threads, with a stop check
// on the calling thread and the lowest block that failed: the one block runner of
// the readers, the sums and the conversions that run over a whole array (the
// clone file's two passes, the check's sums, elements to states and back).
// ForEachBlockInOrder: the same blocks, each made into one of a ring of slots and
// taken by the calling thread in block order (the export's streaming: blocks of
// records read, converted and formatted by the threads, written in order by one
// writer, the memory bounded by the ring).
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
// An exception thrown by work (std::bad_alloc: memory that cannot be had) on any
// thread ends the work as a failure does: no block is begun after it, every
// thread is joined, and the first exception thrown is thrown again on the calling
// thread, which can then say so in the program's words (main: the out-of-memory
// line and status 1; the Python binding: MemoryError). No exception ever leaves
// a thread of ours, and none unwinds past a thread still running.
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
  std::size_t failed = kNoBlock;  // the lowest block whose work (or take) returned false, or kNoBlock
  bool done() const { return !stopped && failed == kNoBlock; }  // every block done, none failed
};

using BlockWork = std::function<bool(std::size_t block, std::size_t thread)>;

BlocksOutcome ForEachBlock(std::size_t blocks, int threads, const BlockWork& work, const StopCheck& stop);

// ForEachBlockInOrder: work(b, s, t) makes block b into slot s = b % slots (its
// memory the caller's: one of a ring of `slots`, at least 1), on thread t as
// above; take(b, s) then hands the block on, on the calling thread, for b = 0, 1,
// 2, ... in order, each once its work is done. A block is begun only when the
// slot's block before it (b - slots) has been taken, so at most `slots` blocks
// are made and not yet taken, and a slot is touched by one thread at a time. The
// calling thread takes the blocks, and makes one itself when the next to take is
// not done yet (with one thread it makes and takes each in turn).
//
// work returns false when its block failed, take when its block could not be
// handed on (a write failed): no block is begun or taken after that; the outcome
// names the lowest block whose work failed, or the block whose take did (every
// block below a failed one was begun and done, not necessarily taken). Exceptions
// and the stop check as for ForEachBlock. Returns when every block begun is done.
using SlotWork = std::function<bool(std::size_t block, std::size_t slot, std::size_t thread)>;
using SlotTake = std::function<bool(std::size_t block, std::size_t slot)>;

BlocksOutcome ForEachBlockInOrder(std::size_t blocks, int threads, std::size_t slots, const SlotWork& work,
                                  const SlotTake& take, const StopCheck& stop);
