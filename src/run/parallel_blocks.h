// ForEachBlock: independent blocks of work on several threads, for the readers
// and sums the Python side runs over a whole array (the clone file's second pass,
// the check's sums), with a stop check on the calling thread.
//
// work(b, t) is called once for every block b in [0, blocks), on `threads`
// threads, t (from 0, below `threads`) naming the thread (0 the calling thread:
// for rooms of its own, say): the calling thread and threads - 1 others (fewer when there are fewer blocks, or
// when a thread cannot be started), the others started with every signal a
// handler acts on held back, so that the signals go to the calling thread. Blocks
// are claimed in increasing order: when a block is begun, every block before it
// has been begun. work must be safe on several threads at once for different
// blocks. stop (may be empty) runs on the calling thread only, at least every
// kStopCheckInterval while the work goes on (between the calling thread's own blocks and
// while it waits for the others); once it returns true no block is begun any
// more, and ForEachBlock returns false when the blocks begun are done. Returns true
// when every block was done.
#pragma once

#include <cstddef>
#include <functional>

#include "core/stop_check.h"

bool ForEachBlock(std::size_t blocks, int threads, const std::function<void(std::size_t, std::size_t)>& work,
                  const StopCheck& stop);
