// Whole files read into memory: the import's saved answer, and the tests' files.
#pragma once

#include <cstddef>
#include <limits>
#include <string>

#include "core/stop_check.h"

struct WholeFile {
  std::string bytes;       // what was read: everything, or when too_large only the first part
  bool too_large = false;  // more than the limit came
  long long size = -1;     // when too_large: the size in bytes of a regular file; -1 when unknown (a pipe)
  bool stopped = false;    // the stop check said to stop
};

inline constexpr std::size_t kNoReadLimit = std::numeric_limits<std::size_t>::max();

// Reads fd (not closed) to its end, or until more than `limit` bytes have come
// (then file.too_large, and file.bytes holds at least limit + 1 of them). An
// interrupted read is retried, unless `stop` (may be empty), asked then (a FIFO
// that waits for its writer or its bytes), says to
// stop: false with file.stopped. Returns false with the reason (the C library's
// text) on a read error.
bool ReadToEnd(int fd, WholeFile& file, std::string& error, std::size_t limit = kNoReadLimit,
               const StopCheck& stop = {});

// Opens `path` for reading (closed on exec, never as the controlling terminal)
// and reads it as ReadToEnd does. Returns false with the reason when it cannot be
// opened or read (a folder: "Is a directory"). An interrupted open is the reason
// "Interrupted system call" without a stop check; with one it is tried again
// while the check says to go on, and stopped (false with file.stopped) when not.
bool ReadWholeFile(const std::string& path, WholeFile& file, std::string& error, std::size_t limit = kNoReadLimit,
                   const StopCheck& stop = {});
