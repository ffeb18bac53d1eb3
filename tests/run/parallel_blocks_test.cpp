// ForEachBlock: every block once, claimed in increasing order, on the threads it
// names, with the stop check on the calling thread and a stop that leaves the
// blocks not yet begun undone; ForEachBlockInOrder: the same, each block taken on
// the calling thread in order, no slot used by two blocks at once; both: an
// exception on any thread thrown again on the calling thread, every thread ended.
#include "run/parallel_blocks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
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
// kStopCheckInterval, then no block is begun; every block begun is finished. The
// other threads' blocks end only once the stop has been asked, so that however
// the machine's load delays the calling thread they cannot do every block first.
// The same for the ordered runner, whose calling thread asks between the blocks it
// takes or makes and while it waits for one. Faults guarded: a stop never asked
// (or asked on another thread), blocks begun after it, a block left running.
TEST(ParallelBlocks, AStopLeavesTheRestUndone) {
  for (const bool in_order : {false, true}) {
    for (const int threads : {1, 3}) {
      SCOPED_TRACE(::testing::Message() << threads << " threads" << (in_order ? ", in order" : ""));
      constexpr std::size_t kBlocks = 400;
      std::atomic<int> begun{0}, finished{0};
      std::atomic<bool> stop_asked{false};
      int asked = 0;
      const std::thread::id caller = std::this_thread::get_id();
      bool asked_elsewhere = false;
      // Bounded, so that a stop never asked fails the test instead of hanging it.
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      const auto work = [&](std::size_t t) {
        ++begun;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        while (t != 0 && !stop_asked.load() && std::chrono::steady_clock::now() < give_up) {
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ++finished;
        return true;
      };
      const StopCheck stop = [&] {
        asked_elsewhere = asked_elsewhere || std::this_thread::get_id() != caller;
        ++asked;
        stop_asked = true;
        return true;
      };
      const BlocksOutcome all =
          in_order ? ForEachBlockInOrder(
                         kBlocks, threads, 8, [&](std::size_t, std::size_t, std::size_t t) { return work(t); },
                         [](std::size_t, std::size_t) { return true; }, stop)
                   : ForEachBlock(kBlocks, threads, [&](std::size_t, std::size_t t) { return work(t); }, stop);
      EXPECT_TRUE(all.stopped);
      EXPECT_FALSE(all.done());
      EXPECT_EQ(asked, 1);
      EXPECT_FALSE(asked_elsewhere);
      EXPECT_EQ(begun.load(), finished.load());
      EXPECT_LT(begun.load(), static_cast<int>(kBlocks));
      EXPECT_GE(begun.load(), 1);
    }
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

// Memory that cannot be had in a block, on a worker or on the calling thread:
// the runner ends the work, joins every thread and throws the std::bad_alloc on
// the calling thread; no block is still running when it does, and no block is
// begun long after it. Faults guarded: an exception leaving a worker thread
// (std::terminate, the process aborted: `terminate called ... std::bad_alloc`),
// an exception on the calling thread unwinding past threads still joinable (the
// same), and a worker still running blocks after the call returned.
TEST(ParallelBlocks, AnExceptionOnAnyThreadComesBackOnTheCallingThread) {
  struct Case {
    int threads;
    bool on_caller;  // thrown on the calling thread (t == 0), else on another
  };
  const Case cases[] = {{1, true}, {3, true}, {3, false}, {8, false}, {8, true}};
  constexpr std::size_t kBlocks = 2000;
  for (const Case& c : cases) {
    for (const bool in_order : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.threads << " threads, on the " << (c.on_caller ? "caller" : "others")
                                        << (in_order ? ", in order" : ""));
      std::atomic<int> running{0};
      std::atomic<int> begun{0};
      std::atomic<bool> thrown{false};
      const auto work = [&](std::size_t b, std::size_t t) {
        ++running;
        ++begun;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        const bool here = c.on_caller == (t == 0);
        if (here && b >= 100 && !thrown.exchange(true)) {
          --running;
          throw std::bad_alloc();
        }
        --running;
        return true;
      };
      bool caught = false;
      try {
        if (in_order) {
          ForEachBlockInOrder(
              kBlocks, c.threads, 4, [&](std::size_t b, std::size_t, std::size_t t) { return work(b, t); },
              [](std::size_t, std::size_t) { return true; }, {});
        } else {
          ForEachBlock(kBlocks, c.threads, work, {});
        }
      } catch (const std::bad_alloc&) {
        caught = true;
      }
      EXPECT_TRUE(caught);
      EXPECT_TRUE(thrown.load());
      EXPECT_EQ(running.load(), 0);
      const int at_return = begun.load();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      EXPECT_EQ(begun.load(), at_return) << "a block begun after the call returned";
      EXPECT_LT(at_return, static_cast<int>(kBlocks));
    }
  }
  // A take that throws (the writer's memory) on the calling thread, the same way.
  std::atomic<int> running{0};
  EXPECT_THROW(ForEachBlockInOrder(
                   kBlocks, 8, 4,
                   [&](std::size_t, std::size_t, std::size_t) {
                     ++running;
                     std::this_thread::sleep_for(std::chrono::microseconds(50));
                     --running;
                     return true;
                   },
                   [](std::size_t b, std::size_t) {
                     if (b == 30) throw std::bad_alloc();
                     return true;
                   },
                   {}),
               std::bad_alloc);
  EXPECT_EQ(running.load(), 0);
}

// The ordered runner: every block made once and taken once, in increasing order,
// on the calling thread; a slot is never made into while its block waits to be
// taken or another block is made into it; at most `slots` blocks made and not
// taken. Faults guarded: a block taken before it is done or out of order, a slot
// refilled before its block was taken (the writer would write another block's
// text), more blocks in flight than slots (memory not bounded by the ring).
TEST(ParallelBlocks, InOrderTakesEveryBlockInOrderWithinTheRing) {
  for (const std::size_t blocks : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{3000}}) {
    for (const int threads : {1, 2, 3, 8, 15}) {
      for (const std::size_t slots : {std::size_t{1}, std::size_t{3}, std::size_t{32}}) {
        SCOPED_TRACE(::testing::Message() << blocks << " blocks, " << threads << " threads, " << slots << " slots");
        std::vector<std::atomic<std::size_t>> in_slot(slots);  // the block made into each, not yet taken; or none
        for (auto& s : in_slot) s = kNoBlock;
        std::atomic<int> made_twice{0}, bad_slot{0}, reused{0};
        std::vector<std::atomic<int>> made(blocks);
        std::atomic<std::size_t> in_flight{0}, most_in_flight{0};
        std::vector<std::size_t> taken;
        const std::thread::id caller = std::this_thread::get_id();
        bool taken_elsewhere = false;
        const BlocksOutcome outcome = ForEachBlockInOrder(
            blocks, threads, slots,
            [&](std::size_t b, std::size_t s, std::size_t) {
              if (s != b % slots) ++bad_slot;
              std::size_t none = kNoBlock;
              if (!in_slot[s].compare_exchange_strong(none, b)) ++reused;
              const std::size_t now = ++in_flight;
              std::size_t seen = most_in_flight.load();
              while (now > seen && !most_in_flight.compare_exchange_weak(seen, now)) {
              }
              if (b % 97 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
              if (++made[b] != 1) ++made_twice;
              return true;
            },
            [&](std::size_t b, std::size_t s) {
              taken_elsewhere = taken_elsewhere || std::this_thread::get_id() != caller;
              if (in_slot[s].load() != b) ++bad_slot;
              taken.push_back(b);
              in_slot[s] = kNoBlock;
              --in_flight;
              return true;
            },
            {});
        EXPECT_TRUE(outcome.done());
        EXPECT_EQ(made_twice.load(), 0);
        EXPECT_EQ(bad_slot.load(), 0);
        EXPECT_EQ(reused.load(), 0);
        EXPECT_FALSE(taken_elsewhere);
        EXPECT_LE(most_in_flight.load(), slots);
        ASSERT_EQ(taken.size(), blocks);
        for (std::size_t b = 0; b < blocks; ++b) ASSERT_EQ(taken[b], b);
      }
    }
  }
}

// Failures in order: a block whose work fails is not taken, nor any after it;
// the outcome names the lowest failed block whatever the threads (every block
// below it made); a take that fails ends the run at that block.
TEST(ParallelBlocks, InOrderStopsAtTheLowestFailure) {
  struct Case {
    std::vector<std::size_t> failing;  // blocks whose work fails
    std::size_t take_fails;            // the block whose take fails, or kNoBlock
    std::size_t lowest;
  };
  const Case cases[] = {{{}, kNoBlock, kNoBlock}, {{0}, kNoBlock, 0},        {{999, 3, 500}, kNoBlock, 3},
                        {{}, 40, 40},             {{400}, 40, 40},           {{10}, 40, 10}};
  constexpr std::size_t kBlocks = 1000;
  for (const Case& c : cases) {
    for (const int threads : {1, 2, 8}) {
      SCOPED_TRACE(::testing::Message() << "lowest " << c.lowest << ", " << threads << " threads");
      std::vector<std::atomic<int>> made(kBlocks);
      std::vector<std::size_t> taken;
      const BlocksOutcome outcome = ForEachBlockInOrder(
          kBlocks, threads, 2 * static_cast<std::size_t>(threads) + 2,
          [&](std::size_t b, std::size_t, std::size_t) {
            if (b < 10) std::this_thread::sleep_for(std::chrono::microseconds(200));
            ++made[b];
            for (const std::size_t f : c.failing) {
              if (f == b) return false;
            }
            return true;
          },
          [&](std::size_t b, std::size_t) {
            taken.push_back(b);
            return b != c.take_fails;
          },
          {});
      EXPECT_EQ(outcome.failed, c.lowest);
      EXPECT_EQ(outcome.done(), c.lowest == kNoBlock);
      const std::size_t below = std::min(c.lowest, kBlocks);
      for (std::size_t b = 0; b < below; ++b) ASSERT_EQ(made[b].load(), 1) << b;
      for (std::size_t k = 0; k < taken.size(); ++k) ASSERT_EQ(taken[k], k);
      const bool take_failed_first = c.take_fails != kNoBlock && c.take_fails == c.lowest;
      EXPECT_LE(taken.size(), take_failed_first ? c.lowest + 1 : below);
    }
  }
}

}  // namespace
