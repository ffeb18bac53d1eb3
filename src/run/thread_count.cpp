/*
 * Settles how many threads a run uses: a request of 1 or more wins, then ORBCLONE_THREADS, then
 * the processors this process may run on, held down to the caller's own maximum.
 */
#include "run/thread_count.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>

#include "run/value_rules.h"

bool ThreadCountAllowed(long long threads) { return threads >= 1 && threads <= kMostThreadsAsked; }

std::string ThreadCountRule() { return "a whole number from 1 to " + std::to_string(kMostThreadsAsked); }

int DefaultThreadCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int count = 1;
  // Counts the processors the affinity mask allows, not those of the machine; if the call fails,
  // count stays 1.
  if (sched_getaffinity(0, sizeof set, &set) == 0) count = CPU_COUNT(&set);
  return ClampThreads(count);
}

int ClampThreads(int threads) { return std::clamp(threads, 1, kMaxCloneThreads); }

bool ParseThreadCount(std::string_view text, int& threads) {
  long long value = 0;
  // Eighteen digits always fit a long long, so the value cannot overflow before the range test.
  if (!ParseDigits(text, 18, value) || !ThreadCountAllowed(value)) return false;
  threads = ClampThreads(static_cast<int>(value));  // at most kMostThreadsAsked: an int
  return true;
}

bool ResolveThreads(int asked, int most, int& threads, std::string& reason) {
  if (asked >= 1) {
    threads = ClampThreads(asked);
    return true;
  }
  const int by_default = std::min(DefaultThreadCount(), std::max(most, 1));
  const char* text = std::getenv("ORBCLONE_THREADS");
  if (text == nullptr || *text == '\0') {
    threads = by_default;
    return true;
  }
  if (Refusal refusal = ParseThreadCountText(text, "ORBCLONE_THREADS", threads)) {
    // A refused text still leaves a usable count in threads, beside the false and the reason.
    threads = by_default;
    reason = *refusal;
    return false;
  }
  return true;
}
