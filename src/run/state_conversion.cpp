#include "run/state_conversion.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "output/export_text.h"
#include "platform/signals.h"
#include "run/thread_count.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// Converts records first .. first + count - 1; false with the index of the first it
// refused.
using ChunkWork = std::function<bool(std::size_t first, std::size_t count, std::size_t& failed)>;

// The chunks of `count` records through `work` on `threads` threads.
class ChunkRun {
 public:
  ChunkRun(std::size_t count, const ChunkWork& work, const StopCheck& stop)
      : count_(count), chunks_((count + kConversionChunk - 1) / kConversionChunk), work_(work), stop_(stop) {}

  ConversionOutcome Run(int threads) {
    const std::size_t wanted = std::min<std::size_t>(static_cast<std::size_t>(ClampThreads(threads)),
                                                     chunks_);
    if (wanted >= 2 && Start(wanted)) {
      WaitForWorkers();
    } else {
      RunInline();
    }
    ConversionOutcome outcome;
    const std::size_t failed = failed_.load();
    if (failed != kNone) {
      // A refused record is reported even when a stop came too: every record below
      // it was converted, and the caller would raise either way.
      outcome.end = ConversionEnd::kRefused;
      outcome.failed_record = failed;
    } else if (stopping_.load()) {
      outcome.end = ConversionEnd::kStopped;
    }
    return outcome;
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // Chunk c, unless a stop was asked or a record below it was refused.
  void Convert(std::size_t c) {
    const std::size_t first = c * kConversionChunk;
    if (stopping_.load(std::memory_order_relaxed) || first >= failed_.load()) return;
    std::size_t failed = kNone;
    if (!work_(first, std::min(kConversionChunk, count_ - first), failed)) {
      std::size_t seen = failed_.load();
      while (failed < seen && !failed_.compare_exchange_weak(seen, failed)) {
      }
    }
  }

  void RunInline() {
    SteadyClock::time_point last = SteadyClock::now();
    for (std::size_t c = 0; c < chunks_ && !stopping_.load() && failed_.load() == kNone; ++c) {
      Convert(c);
      const SteadyClock::time_point now = SteadyClock::now();
      if (stop_ && now - last >= kStopCheckInterval) {
        last = now;
        if (stop_()) stopping_.store(true);
      }
    }
  }

  // Starts up to `wanted` workers; false when none could be started (then nothing
  // was converted).
  bool Start(std::size_t wanted) {
    // The workers inherit a mask that holds back the signals whose handlers remove
    // temporaries or end the process: those run on the calling thread.
    SignalHold held;
    for (std::size_t k = 0; k < wanted; ++k) {
      try {
        threads_.emplace_back([this] { WorkerLoop(); });
      } catch (const std::system_error&) {
        break;  // the workers that started take every chunk between them
      }
    }
    return !threads_.empty();
  }

  void WorkerLoop() {
    for (;;) {
      const std::size_t c = next_.fetch_add(1);
      if (c >= chunks_) break;
      Convert(c);
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++finished_;
    }
    finished_cv_.notify_one();
  }

  void WaitForWorkers() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (finished_ < threads_.size()) {
      if (finished_cv_.wait_for(lock, kStopCheckInterval, [&] { return finished_ == threads_.size(); })) break;
      if (stop_ && !stopping_.load()) {
        lock.unlock();
        const bool asked = stop_();
        lock.lock();
        if (asked) stopping_.store(true);
      }
    }
    lock.unlock();
    for (std::thread& t : threads_) t.join();
  }

  const std::size_t count_;
  const std::size_t chunks_;
  const ChunkWork& work_;
  const StopCheck& stop_;
  std::atomic<std::size_t> next_{0};        // the next chunk a worker takes
  std::atomic<std::size_t> failed_{kNone};  // the lowest refused record so far
  std::atomic<bool> stopping_{false};
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable finished_cv_;
  std::size_t finished_ = 0;  // workers that have ended (guarded by mutex_)
};

std::string NotFiniteText(const char* name, Real value) {
  return std::string(name) + (std::isnan(value) ? " is not a number" : " is " + ExactNumberText(value));
}

}  // namespace

ConversionOutcome ConvertToStates(std::size_t count, const ElementColumns& elements, Real epoch, Real gm,
                                  ReferenceFrame frame, const MutableStateColumns& states, int threads,
                                  const StopCheck& stop) {
  const ChunkWork work = [&](std::size_t first, std::size_t n, std::size_t& failed) {
    std::int32_t status = 0;
    StatesFromElements(first, n, elements, epoch, gm, frame, states, failed, status);
    return status == 0;
  };
  return ChunkRun(count, work, stop).Run(threads);
}

ConversionOutcome ConvertToElements(std::size_t count, const StateColumns& states, Real epoch, Real gm,
                                    ReferenceFrame frame, const MutableElementColumns& elements, int threads,
                                    const StopCheck& stop) {
  const ChunkWork work = [&](std::size_t first, std::size_t n, std::size_t& failed) {
    std::int32_t status = 0;
    ElementsFromStates(first, n, states, epoch, gm, frame, elements, failed, status);
    return status == 0;
  };
  return ChunkRun(count, work, stop).Run(threads);
}

std::string ElementsFaultText(const ConicElements& el) {
  static const char* const kNames[] = {"e", "q", "tp", "node", "w", "i"};
  const Real values[] = {el.e, el.q, el.tp, el.node, el.w, el.i};
  for (int k = 0; k < 6; ++k) {
    if (!std::isfinite(values[k])) return NotFiniteText(kNames[k], values[k]);
  }
  if (!(el.q > 0)) return "q is " + ExactNumberText(el.q) + "; the perihelion distance must be above 0";
  if (!(el.e >= 0)) return "e is " + ExactNumberText(el.e) + "; the eccentricity must be 0 or more";
  return "its state leaves the range of the 80-bit reals (q " + ExactNumberText(el.q) + " au, e " +
         ExactNumberText(el.e) + ")";
}

std::string StateFaultText(const CartesianState& s) {
  static const char* const kNames[] = {"x", "y", "z", "vx", "vy", "vz"};
  const Real values[] = {s.x, s.y, s.z, s.vx, s.vy, s.vz};
  for (int k = 0; k < 6; ++k) {
    if (!std::isfinite(values[k])) return NotFiniteText(kNames[k], values[k]);
  }
  if (s.x == 0 && s.y == 0 && s.z == 0) return "the position is zero";
  const Real hx = s.y * s.vz - s.z * s.vy, hy = s.z * s.vx - s.x * s.vz, hz = s.x * s.vy - s.y * s.vx;
  if (hx == 0 && hy == 0 && hz == 0) {
    return "the velocity is along the position: a radial orbit has no perihelion distance above 0";
  }
  return "its elements leave the range of the 80-bit reals";
}
