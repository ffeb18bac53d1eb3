#include "run/parallel_blocks.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/signals.h"
#include "run/thread_count.h"

namespace {

// The first exception any thread threw, kept to be thrown again on the calling
// thread once every thread is joined.
class FirstException {
 public:
  void Keep() noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!first_) first_ = std::current_exception();
  }
  void ThrowIfAny() const {
    if (first_) std::rethrow_exception(first_);
  }

 private:
  std::mutex mutex_;
  std::exception_ptr first_;
};

// Threads 1 .. wanted - 1, each running body(t), started with every signal a
// handler acts on held back; fewer when a thread cannot be started (no thread, or
// no memory for one: those started and the calling thread do the work). Wait
// lets the calling thread wait for them with its checks; Join (and the
// destructor) joins them. body must not throw.
class Crew {
 public:
  Crew() = default;
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;
  ~Crew() { Join(); }

  template <typename Body>
  void Start(std::size_t wanted, Body body) {
    SignalHold held;  // the others start with the signals held back
    try {
      threads_.reserve(wanted);
    } catch (const std::bad_alloc&) {
      return;  // the calling thread alone
    }
    for (std::size_t k = 1; k < wanted; ++k) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++running_;
      }
      try {
        threads_.emplace_back([this, body, k] {
          body(k);
          std::lock_guard<std::mutex> lock(mutex_);
          --running_;
          ended_.notify_one();
        });
      } catch (const std::system_error&) {
        Unstarted();
        break;
      } catch (const std::bad_alloc&) {
        Unstarted();
        break;
      }
    }
  }

  // Waits until every thread's body has returned, calling check() (which must
  // not throw) at least every kStopCheckInterval meanwhile.
  template <typename Check>
  void Wait(Check check) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (running_ > 0) {
      if (ended_.wait_for(lock, kStopCheckInterval, [&] { return running_ == 0; })) break;
      lock.unlock();
      check();
      lock.lock();
    }
  }

  void Join() noexcept {
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

 private:
  void Unstarted() {
    std::lock_guard<std::mutex> lock(mutex_);
    --running_;
  }

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable ended_;
  std::size_t running_ = 0;
};

// How many threads a run of `blocks` blocks takes.
std::size_t WantedThreads(int threads, std::size_t blocks) {
  return std::min<std::size_t>(static_cast<std::size_t>(ClampThreads(threads)), std::max<std::size_t>(blocks, 1));
}

}  // namespace

BlocksOutcome ForEachBlock(std::size_t blocks, int threads, const BlockWork& work, const StopCheck& stop) {
  const std::size_t wanted = WantedThreads(threads, blocks);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> ending{false};  // stopped, a block failed or threw: no block is begun any more
  std::atomic<std::size_t> failed{kNoBlock};
  FirstException thrown;
  const auto claim_and_work = [&](std::size_t t, auto between) noexcept {
    try {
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
    } catch (...) {
      thrown.Keep();
      ending.store(true, std::memory_order_relaxed);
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
  const auto check_noexcept = [&]() noexcept {
    try {
      check();
    } catch (...) {
      thrown.Keep();
      ending.store(true, std::memory_order_relaxed);
    }
  };

  Crew crew;
  crew.Start(wanted, [&](std::size_t k) { claim_and_work(k, [] {}); });
  claim_and_work(0, check);
  crew.Wait(check_noexcept);
  crew.Join();
  thrown.ThrowIfAny();
  BlocksOutcome outcome;
  outcome.stopped = stopped;
  outcome.failed = failed.load();
  return outcome;
}

BlocksOutcome ForEachBlockInOrder(std::size_t blocks, int threads, std::size_t slots, const SlotWork& work,
                                  const SlotTake& take, const StopCheck& stop) {
  slots = std::max<std::size_t>(slots, 1);
  const std::size_t wanted = WantedThreads(threads, blocks);
  std::mutex mutex;
  std::condition_variable to_work;  // a slot came free, or the run ends (the others wait)
  std::condition_variable to_take;  // a block is done, or failed (the calling thread waits)
  // Guarded by the mutex:
  std::size_t next = 0;   // the next block to begin
  std::size_t taken = 0;  // blocks 0 .. taken - 1 are taken
  bool ending = false;    // stopped, a block failed or threw, or every block taken
  std::size_t failed = kNoBlock;
  std::vector<std::size_t> done(slots, kNoBlock);  // the block done in each slot, not yet taken
  FirstException thrown;

  // Under the lock: whether a block may be begun now.
  const auto claimable = [&] { return next < blocks && next < taken + slots; };
  // Block b on thread t, under no lock.
  const auto run = [&](std::size_t b, std::size_t t) noexcept {
    bool ok = false;
    bool threw = false;
    try {
      ok = work(b, b % slots, t);
    } catch (...) {
      thrown.Keep();
      threw = true;
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (ok) {
        done[b % slots] = b;
      } else {
        if (!threw) failed = std::min(failed, b);
        ending = true;
      }
    }
    to_take.notify_one();
    if (!ok) to_work.notify_all();
  };
  const auto worker = [&](std::size_t t) noexcept {
    for (;;) {
      std::size_t b;
      {
        std::unique_lock<std::mutex> lock(mutex);
        to_work.wait(lock, [&] { return ending || next >= blocks || claimable(); });
        if (ending || next >= blocks) return;
        b = next++;
      }
      run(b, t);
    }
  };

  Crew crew;
  crew.Start(wanted, worker);
  StopCheckDue due;
  bool stopped = false;
  {
    std::unique_lock<std::mutex> lock(mutex);
    std::size_t b = 0;  // the next block to take
    while (b < blocks && !ending) {
      if (done[b % slots] == b) {
        lock.unlock();
        bool ok = false;
        bool threw = false;
        try {
          ok = take(b, b % slots);
        } catch (...) {
          thrown.Keep();
          threw = true;
        }
        lock.lock();
        if (!ok) {
          if (!threw) failed = std::min(failed, b);
          ending = true;
          break;
        }
        done[b % slots] = kNoBlock;
        taken = ++b;
        to_work.notify_one();
      } else if (claimable()) {
        const std::size_t mine = next++;
        lock.unlock();
        run(mine, 0);
        lock.lock();
      } else {
        to_take.wait_for(lock, kStopCheckInterval,
                         [&] { return ending || done[b % slots] == b || claimable(); });
      }
      if (stop && !ending && due()) {
        lock.unlock();
        bool asked = false;
        try {
          asked = stop();
        } catch (...) {
          thrown.Keep();
          asked = true;
        }
        lock.lock();
        if (asked) {
          stopped = true;
          ending = true;
        }
      }
    }
    ending = true;
  }
  to_work.notify_all();
  crew.Wait([] {});
  crew.Join();
  thrown.ThrowIfAny();
  BlocksOutcome outcome;
  outcome.stopped = stopped;
  outcome.failed = failed;
  return outcome;
}
