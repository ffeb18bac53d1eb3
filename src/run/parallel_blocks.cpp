#include "run/parallel_blocks.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/signals.h"
#include "run/thread_count.h"

BlocksOutcome ForEachBlock(std::size_t blocks, int threads, const BlockWork& work, const StopCheck& stop) {
  const std::size_t wanted =
      std::min<std::size_t>(static_cast<std::size_t>(ClampThreads(threads)), std::max<std::size_t>(blocks, 1));
  std::atomic<std::size_t> next{0};
  std::atomic<bool> ending{false};  // stopped, or a block failed: no block is begun any more
  std::atomic<std::size_t> failed{kNoBlock};
  const auto claim_and_work = [&](std::size_t t, auto between) {
    for (;;) {
      if (ending.load(std::memory_order_relaxed)) return;
      const std::size_t b = next.fetch_add(1, std::memory_order_relaxed);
      if (b >= blocks) return;
      if (!work(b, t)) {
        std::size_t seen = failed.load();
        while (b < seen && !failed.compare_exchange_weak(seen, b)) {
        }
        ending.store(true, std::memory_order_relaxed);
      }
      between();
    }
  };
  StopCheckDue due;
  bool stopped = false;
  const auto check = [&] {
    if (!stopped && stop && due() && stop()) {
      stopped = true;
      ending.store(true, std::memory_order_relaxed);
    }
  };

  std::vector<std::thread> others;
  std::mutex mutex;
  std::condition_variable ended;
  std::size_t running = 0;
  {
    SignalHold held;  // the others start with the signals held back
    for (std::size_t k = 1; k < wanted; ++k) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        ++running;
      }
      try {
        others.emplace_back([&, k] {
          claim_and_work(k, [] {});
          std::lock_guard<std::mutex> lock(mutex);
          --running;
          ended.notify_one();
        });
      } catch (const std::system_error&) {
        std::lock_guard<std::mutex> lock(mutex);
        --running;
        break;  // fewer threads: those started and this one do the work
      }
    }
  }
  claim_and_work(0, check);
  {
    std::unique_lock<std::mutex> lock(mutex);
    while (running > 0) {
      if (ended.wait_for(lock, kStopCheckInterval, [&] { return running == 0; })) break;
      lock.unlock();
      check();
      lock.lock();
    }
  }
  for (std::thread& t : others) t.join();
  BlocksOutcome outcome;
  outcome.stopped = stopped;
  outcome.failed = failed.load();
  return outcome;
}
