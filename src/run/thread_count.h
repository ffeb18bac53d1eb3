// How many threads a piece of work takes: the one rule for a thread count however
// it is given (--threads N, ORBCLONE_THREADS=N, Python's threads=N), the default
// when none is given, and the most any work uses. Every pipeline of src/run takes
// its thread count through ClampThreads, every caller that was given one (or
// none) through ResolveThreads.
#pragma once

#include <string>
#include <string_view>

// The most threads a piece of work uses; a larger setting is taken as this many
// (more would only add memory: the serial stage and the writer set the pace of a
// run long before, and the readers' blocks are shared out long before).
inline constexpr int kMaxCloneThreads = 64;

// The rule: a whole number from 1 to kMostThreadsAsked. Values above
// kMaxCloneThreads are accepted and used as kMaxCloneThreads. ThreadCountRule is
// the rule's words for a message: "a whole number from 1 to 9999".
inline constexpr int kMostThreadsAsked = 9999;
bool ThreadCountAllowed(long long threads);
std::string ThreadCountRule();

// The most threads a run that writes a clone file takes by default (no --threads,
// no ORBCLONE_THREADS): beyond about seven workers the writer sets the pace of a
// run (its copy of the text into the file's pages), and more workers only slow
// its copy down (they share the memory and the caches with it): 8 threads were as
// fast as 15 or faster in every session measured on 15 CPUs (bench/README.md).
// Work that writes no file (the draw, the readers, the sums, the conversions)
// takes every CPU: its `most` is kMaxCloneThreads.
inline constexpr int kMostDefaultCloneThreads = 8;

// The CPUs this process may run on (sched_getaffinity), at least 1, at most
// kMaxCloneThreads.
int DefaultThreadCount();

// The threads a pipeline uses for the count it is given: 1 for anything below 1
// (everything on the calling thread), at most kMaxCloneThreads.
int ClampThreads(int threads);

// A thread count as typed (--threads N, ORBCLONE_THREADS=N): decimal digits only,
// a value ThreadCountAllowed takes; false for anything else. threads is the count
// used (ClampThreads).
bool ParseThreadCount(std::string_view text, int& threads);

// The threads of a piece of work asked for `asked` (0 or less: none was asked):
// ClampThreads(asked) when asked; otherwise ORBCLONE_THREADS when it is set (and
// valid), else DefaultThreadCount() up to `most`. An ORBCLONE_THREADS that breaks
// the rule gives false with a one-line reason ("ORBCLONE_THREADS must be ...") and
// threads the default without it; the caller decides whether that is an error.
bool ResolveThreads(int asked, int most, int& threads, std::string& reason);
