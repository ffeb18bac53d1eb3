#include "run/clone_file_load.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/unnamed_file.h"
#include "run/clone_pipeline.h"
#include "run/parallel_blocks.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// Whether the stop check is due: kLoadCheck after the last one.
class CheckDue {
 public:
  bool operator()() {
    const SteadyClock::time_point now = SteadyClock::now();
    if (now - last_ < kLoadCheck) return false;
    last_ = now;
    return true;
  }

 private:
  SteadyClock::time_point last_ = SteadyClock::now();
};

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// All of `size` bytes to fd; false with errno.
bool WriteAll(int fd, const char* p, std::size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(fd, p, size);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return false;
    p += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

// `size` bytes from `offset` of fd; 1 when read, 0 when the file ends before
// them, -1 with errno.
int ReadAt(int fd, std::uint64_t offset, char* p, std::size_t size) {
  while (size > 0) {
    const ssize_t got = ::pread(fd, p, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) return 0;
    p += got;
    size -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
  return 1;
}

// The second pass's shared state: the lowest chunk with a fault, and the fault.
class ChunkWork {
 public:
  ChunkWork(FiniteNumberRule rule, const CloneFileShape& shape, int fd, const CloneRecordLayout& layout,
            char* records, std::size_t threads)
      : rule_(rule), shape_(shape), fd_(fd), layout_(layout), records_(records), buffers_(threads) {
    for (std::size_t c = 0; c < shape.chunks.size(); ++c) largest_ = std::max(largest_, shape.ChunkBytes(c));
  }

  // Chunk c on thread t: read into the thread's buffer, parsed into its records.
  // A chunk after one with a fault is left alone.
  void Run(std::size_t c, std::size_t t) {
    if (c > first_fault_.load(std::memory_order_relaxed)) return;
    std::unique_ptr<char[]>& buffer = buffers_[t];
    if (!buffer) buffer.reset(new char[static_cast<std::size_t>(largest_)]);
    const std::size_t size = static_cast<std::size_t>(shape_.ChunkBytes(c));
    CloneReadFault fault;
    int error = 0;
    const int read = ReadAt(fd_, shape_.chunks[c].offset, buffer.get(), size);
    bool ok = read == 1;
    if (read == 0) {
      fault.changed = true;  // the file ends before the chunk does
    } else if (read < 0) {
      error = errno;
    } else {
      ok = ParseCloneRecords(rule_, shape_, c, std::string_view(buffer.get(), size), layout_, records_, fault);
    }
    if (!ok) Fault(c, fault, error);
  }

  bool faulted() const { return first_fault_.load() != kNone; }
  // The first fault's text (or a read error's).
  std::string Text(const std::string& path) const {
    return error_ != 0 ? UnreadableCloneFileText(path, std::strerror(error_)) : fault_.Text(path);
  }

 private:
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

  void Fault(std::size_t c, const CloneReadFault& fault, int error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (c >= first_fault_.load(std::memory_order_relaxed)) return;
    fault_ = fault;
    error_ = error;
    first_fault_.store(c, std::memory_order_relaxed);
  }

  FiniteNumberRule rule_;
  const CloneFileShape& shape_;
  int fd_;
  CloneRecordLayout layout_;
  char* records_;
  std::vector<std::unique_ptr<char[]>> buffers_;  // one per thread, each touched by its thread alone
  std::uint64_t largest_ = 1;
  std::atomic<std::size_t> first_fault_{kNone};  // written under mutex_
  std::mutex mutex_;
  CloneReadFault fault_;  // guarded by mutex_ until the threads end
  int error_ = 0;
};

}  // namespace

CloneFileLoad::~CloneFileLoad() {
  if (fd_ >= 0) ::close(fd_);
  if (spill_ >= 0) ::close(spill_);
}

bool CloneFileLoad::Unchanged() const {
  if (!regular_) return true;
  struct stat now;
  return ::fstat(fd_, &now) == 0 && SameFile(now, opened_);
}

CloneLoadEnd CloneFileLoad::Survey(const std::string& path, const CloneLoadStop& stop, std::string& error) {
  path_ = path;
  const auto fail = [&](int errnum) {
    error = UnreadableCloneFileText(path, std::strerror(errnum));
    return CloneLoadEnd::kFailed;
  };
  if (path.empty() || path.find('\0') != std::string::npos) return fail(ENOENT);
  CheckDue due;
  for (;;) {  // a FIFO's open waits for its writer
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ >= 0) break;
    if (errno != EINTR) return fail(errno);
    if (stop && stop()) return CloneLoadEnd::kStopped;
  }
  if (::fstat(fd_, &opened_) != 0) return fail(errno);
  if (S_ISDIR(opened_.st_mode)) return fail(EISDIR);
  regular_ = S_ISREG(opened_.st_mode);
  std::string folder;
  const auto cannot_keep = [&](int errnum) {
    error = "cannot keep the bytes of '" + path + "' in " + folder + ": " + std::strerror(errnum);
    return CloneLoadEnd::kFailed;
  };
  if (!regular_) {
    int errnum = 0;
    spill_ = OpenUnnamedTemporaryFile(folder, errnum);
    if (spill_ < 0) return cannot_keep(errnum);
  }

  CloneFileSurvey survey(rule_);
  std::unique_ptr<char[]> block(new char[kLoadBlockBytes]);
  for (;;) {
    const ssize_t got = ::read(fd_, block.get(), kLoadBlockBytes);
    if (got < 0 && errno == EINTR) {
      if (stop && stop()) return CloneLoadEnd::kStopped;
      continue;
    }
    if (got < 0) return fail(errno);
    if (got == 0) break;
    const std::size_t size = static_cast<std::size_t>(got);
    if (spill_ >= 0 && !WriteAll(spill_, block.get(), size)) return cannot_keep(errno);
    if (!survey.Feed(std::string_view(block.get(), size))) break;
    if (due() && stop && stop()) return CloneLoadEnd::kStopped;
  }
  CloneReadFault fault;
  const bool surveyed = survey.Finish(shape_, fault);
  if (!Unchanged()) {
    fault = CloneReadFault();
    fault.changed = true;
  } else if (surveyed) {
    return CloneLoadEnd::kDone;
  }
  error = fault.Text(path);
  return CloneLoadEnd::kFailed;
}

CloneLoadEnd CloneFileLoad::Parse(const CloneRecordLayout& layout, char* records, int threads,
                                  const CloneLoadStop& stop, std::string& error) {
  const int wanted = std::clamp(threads, 1, kMaxCloneThreads);
  ChunkWork work(rule_, shape_, spill_ >= 0 ? spill_ : fd_, layout, records, static_cast<std::size_t>(wanted));
  const bool done = ForEachBlock(
      shape_.chunks.size(), wanted, [&](std::size_t c, std::size_t t) { work.Run(c, t); }, stop);
  if (!done) return CloneLoadEnd::kStopped;
  if (!Unchanged()) {
    CloneReadFault changed;
    changed.changed = true;
    error = changed.Text(path_);
    return CloneLoadEnd::kFailed;
  }
  if (work.faulted()) {
    error = work.Text(path_);
    return CloneLoadEnd::kFailed;
  }
  return CloneLoadEnd::kDone;
}
