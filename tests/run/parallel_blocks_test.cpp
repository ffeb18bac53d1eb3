// ForEachBlock: every block once, claimed in increasing order, on the threads it
// names, with the stop check on the calling thread and a stop that leaves the
// blocks not yet begun undone.
#include "run/parallel_blocks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

TEST(ParallelBlocks, EveryBlockOnceInTheOrderClaimed) {
  for (const std::size_t blocks : {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{1000}}) {
    for (const int threads : {1, 2, 3, 8, 64}) {
      SCOPED_TRACE(::testing::Message() << blocks << " blocks, " << threads << " threads");
      std::vector<std::atomic<int>> done(blocks);
      std::mutex mutex;
      std::vector<std::size_t> begun;  // in the order begun
      std::atomic<bool> bad_thread{false};
      const std::thread::id caller = std::this_thread::get_id();
      const BlocksOutcome all = ForEachBlock(
          blocks, threads,
          [&](std::size_t b, std::size_t t) {
            {
              std::lock_guard<std::mutex> lock(mutex);
              begun.push_back(b);
            }
            if (t >= static_cast<std::size_t>(threads) || (t == 0) != (std::this_thread::get_id() == caller)) {
              bad_thread = true;
            }
            ++done[b];
            return true;
          },
          [&] { return std::this_thread::get_id() != caller; });
      EXPECT_TRUE(all.done());
      EXPECT_EQ(all.failed, kNoBlock);
      EXPECT_FALSE(bad_thread);
      for (std::size_t b = 0; b < blocks; ++b) EXPECT_EQ(done[b].load(), 1) << b;
      // Claimed in increasing order: each block is begun after those before it
      // were claimed, so the order of beginning is increasing up to the few blocks
      // claimed at the same moment on other threads.
      ASSERT_EQ(begun.size(), blocks);
      for (std::size_t k = 0; k < begun.size(); ++k) {
        EXPECT_LE(begun[k], k + static_cast<std::size_t>(threads)) << k;
      }
    }
  }
}

// Blocks of 2 ms and a stop that says yes at once: the first check comes after
// kStopCheckInterval, then no block is begun; every block begun is finished.
TEST(ParallelBlocks, AStopLeavesTheRestUndone) {
  for (const int threads : {1, 3}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    constexpr std::size_t kBlocks = 400;
    std::atomic<int> begun{0}, finished{0};
    int asked = 0;
    const std::thread::id caller = std::this_thread::get_id();
    bool asked_elsewhere = false;
    const BlocksOutcome all = ForEachBlock(
        kBlocks, threads,
        [&](std::size_t, std::size_t) {
          ++begun;
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          ++finished;
          return true;
        },
        [&] {
          asked_elsewhere = asked_elsewhere || std::this_thread::get_id() != caller;
          ++asked;
          return true;
        });
    EXPECT_TRUE(all.stopped);
    EXPECT_FALSE(all.done());
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(asked_elsewhere);
    EXPECT_EQ(begun.load(), finished.load());
    EXPECT_LT(begun.load(), static_cast<int>(kBlocks));
    EXPECT_GE(begun.load(), 1);
  }
}

// Blocks that fail: the outcome names the lowest, whatever the thread count and
// however the threads meet them; every block below it was done, and once one has
// failed no block is begun (blocks claimed before it failed may still run: on one
// thread, none).
// Faults guarded: the first failure to be reported (a higher block, on a faster
// thread) instead of the lowest, blocks below the lowest failure left undone, the
// work going on to the end after a failure.
TEST(ParallelBlocks, TheLowestFailingBlock) {
  struct Case {
    std::vector<std::size_t> failing;
    std::size_t lowest;
  };
  const Case cases[] = {{{}, kNoBlock}, {{0}, 0}, {{700}, 700}, {{999, 3, 500}, 3}, {{5, 6, 7, 8}, 5}};
  constexpr std::size_t kBlocks = 1000;
  for (const Case& c : cases) {
    for (const int threads : {1, 2, 8}) {
      SCOPED_TRACE(::testing::Message() << "lowest " << c.lowest << ", " << threads << " threads");
      std::vector<std::atomic<int>> done(kBlocks);
      const BlocksOutcome outcome = ForEachBlock(
          kBlocks, threads,
          [&](std::size_t b, std::size_t) {
            // The higher failures come first when the threads race for the blocks.
            if (b < 10) std::this_thread::sleep_for(std::chrono::microseconds(200));
            ++done[b];
            for (const std::size_t f : c.failing) {
              if (f == b) return false;
            }
            return true;
          },
          {});
      EXPECT_EQ(outcome.failed, c.lowest);
      EXPECT_FALSE(outcome.stopped);
      EXPECT_EQ(outcome.done(), c.lowest == kNoBlock);
      const std::size_t below = std::min(c.lowest, kBlocks);
      for (std::size_t b = 0; b < below; ++b) ASSERT_EQ(done[b].load(), 1) << b;
      std::size_t after = 0;
      for (std::size_t b = below; b < kBlocks; ++b) after += static_cast<std::size_t>(done[b].load());
      if (threads == 1 && c.lowest != kNoBlock) {
        EXPECT_EQ(after, 1u) << "blocks begun after it";
      }
    }
  }
}

}  // namespace
