// The thread rule and the thread count a piece of work takes: as typed, from
// ORBCLONE_THREADS, by default, and as the pipelines clamp it.
#include "run/thread_count.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Thread counts as typed: whole numbers from 1 to 9999; larger than the most the
// pipeline uses are taken as that many. The numeric rule (ThreadCountAllowed, for
// Python's threads=) gives the same answer for every number typed, and refuses
// what no text here can spell.
TEST(ThreadCount, Text) {
  struct Case {
    const char* text;
    bool ok;
    int threads;
  };
  const Case cases[] = {{"1", true, 1},    {"8", true, 8},        {"64", true, 64},  {"65", true, kMaxCloneThreads},
                        {"9999", true, 64}, {"0", false, 0},      {"", false, 0},    {"-2", false, 0},
                        {"2x", false, 0},  {" 2", false, 0},      {"10000", false, 0}, {"+3", false, 0},
                        {"0009", true, 9}, {"00000000000000000010000", false, 0}};
  for (const Case& c : cases) {
    int threads = -5;
    EXPECT_EQ(ParseThreadCount(c.text, threads), c.ok) << c.text;
    const std::string text = c.text;
    if (!text.empty() && text.size() < 19 && text.find_first_not_of("0123456789-") == std::string::npos) {
      EXPECT_EQ(ThreadCountAllowed(std::stoll(text)), c.ok) << c.text;
    }
    if (c.ok) {
      EXPECT_EQ(threads, c.threads) << c.text;
    }
  }
  for (const long long value : {0LL, -1LL, 10000LL, 1LL << 40, -(1LL << 62)}) {
    EXPECT_FALSE(ThreadCountAllowed(value)) << value;
  }
  EXPECT_EQ(ThreadCountRule(), "a whole number from 1 to 9999");
  EXPECT_GE(DefaultThreadCount(), 1);
  EXPECT_LE(DefaultThreadCount(), kMaxCloneThreads);
}

// What the pipelines use of the count they are given: 1 for anything below 1, at
// most 64. Fault guarded: a count of 0 or less taken as "start no thread and do
// nothing", or 9999 threads started.
TEST(ThreadCount, Clamp) {
  struct Case {
    int given, used;
  };
  const Case cases[] = {{-7, 1}, {0, 1}, {1, 1}, {3, 3}, {64, 64}, {65, 64}, {9999, 64}};
  for (const Case& c : cases) EXPECT_EQ(ClampThreads(c.given), c.used) << c.given;
}

// The count of a piece of work: the one asked for (clamped), else ORBCLONE_THREADS,
// else the CPUs the process may use, up to 8 for a run (beyond that the writer
// sets the pace) and every CPU for the readers. Run with this process pinned to
// 1, 3 and every CPU it may use. A bad ORBCLONE_THREADS gives its one line and the
// default. Faults guarded: the environment taking the place of a count asked for,
// the cap of a run applied to the readers, a bad variable ignored in silence.
TEST(ThreadCount, Resolve) {
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  const char* saved = std::getenv("ORBCLONE_THREADS");
  const std::string kept = saved != nullptr ? saved : "";
  ::unsetenv("ORBCLONE_THREADS");
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &all)) cpus.push_back(c);
  }
  for (const std::size_t pinned : {std::size_t{1}, std::size_t{3}, cpus.size()}) {
    if (pinned > cpus.size()) continue;
    cpu_set_t some;
    CPU_ZERO(&some);
    for (std::size_t k = 0; k < pinned; ++k) CPU_SET(cpus[k], &some);
    ASSERT_EQ(::sched_setaffinity(0, sizeof some, &some), 0);
    SCOPED_TRACE(::testing::Message() << pinned << " CPUs");
    int threads = 0;
    std::string reason;
    EXPECT_EQ(DefaultThreadCount(), static_cast<int>(std::min<std::size_t>(pinned, kMaxCloneThreads)));
    ASSERT_TRUE(ResolveThreads(0, kMostDefaultCloneThreads, threads, reason));
    EXPECT_EQ(threads, std::min(DefaultThreadCount(), kMostDefaultCloneThreads));
    ASSERT_TRUE(ResolveThreads(0, kMaxCloneThreads, threads, reason));
    EXPECT_EQ(threads, DefaultThreadCount());
    ::setenv("ORBCLONE_THREADS", "12", 1);
    ASSERT_TRUE(ResolveThreads(0, kMostDefaultCloneThreads, threads, reason));
    EXPECT_EQ(threads, 12);
    ASSERT_TRUE(ResolveThreads(5, kMostDefaultCloneThreads, threads, reason));
    EXPECT_EQ(threads, 5);
    ASSERT_TRUE(ResolveThreads(100, kMostDefaultCloneThreads, threads, reason));
    EXPECT_EQ(threads, kMaxCloneThreads);
    ::setenv("ORBCLONE_THREADS", "lots", 1);
    EXPECT_FALSE(ResolveThreads(0, kMostDefaultCloneThreads, threads, reason));
    EXPECT_EQ(reason, "ORBCLONE_THREADS must be a whole number from 1 to 9999, not 'lots'");
    EXPECT_EQ(threads, std::min(DefaultThreadCount(), kMostDefaultCloneThreads));
    ::unsetenv("ORBCLONE_THREADS");
  }
  ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
  if (saved != nullptr) ::setenv("ORBCLONE_THREADS", kept.c_str(), 1);
}

}  // namespace
