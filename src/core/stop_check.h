// StopCheck: how long work asks whether to stop. Asked on the thread that called
// the work (never on a worker), at least every kStopCheckInterval while the work
// goes on and whenever a wait or a read is interrupted; true stops the work, which
// then ends as soon as it can and keeps nothing of its own. An empty check never
// stops anything.
#pragma once

#include <chrono>
#include <functional>

using StopCheck = std::function<bool()>;

// The one interval of the stop checks: the input stage's reading, the clone
// pipeline, the conversions, the clone-file load and the check's sums.
inline constexpr std::chrono::milliseconds kStopCheckInterval{10};

// Whether a stop check is due: true at the first call kStopCheckInterval after
// the last true one, or after construction. For one thread.
class StopCheckDue {
 public:
  bool operator()() {
    const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    if (now - last_ < kStopCheckInterval) return false;
    last_ = now;
    return true;
  }

 private:
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};
