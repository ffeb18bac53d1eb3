/*
 * Loads a clone file in two passes over one descriptor. Survey or SurveyStandardInput opens the
 * source and hands it to SurveyOpened, which reads it once to fill shape_, the table of chunks and
 * their offsets; Parse then hands the chunks to threads, and ReadChunk turns each one into records
 * by that table. Input that cannot be reread from its start is copied to spill_ during the first
 * pass, and the second pass reads the copy. The file status taken at opening is compared again
 * after each pass, so a change is reported as such. A survey must have succeeded before Parse or
 * ReadChunk is called.
 */
#include "run/clone_file_load.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "core/printable.h"
#include "platform/unnamed_file.h"
#include "run/thread_count.h"
#include "run/parallel_blocks.h"

namespace {

// The change time is compared besides the modification time because a program can set the latter
// back after a rewrite, while doing so itself moves the change time.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// All of `size` bytes to fd; false with errno.
bool WriteAll(int fd, const char* p, std::size_t size) {
  // write() may take only part of the bytes, so each turn goes on from where the last one ended:
  // of 10 bytes with 4 taken, 6 are left at p + 4.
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
  // pread() leaves the descriptor's own position alone, so several threads can read through one
  // descriptor at once. A size of 0 gives 1 without a read.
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

}  // namespace

// Runs after failed and stopped loads too, so the early returns in the survey leave both
// descriptors open for it. Closing spill_ gives the disk space back, as the copy has no name.
CloneFileLoad::~CloneFileLoad() {
  if (fd_ >= 0) ::close(fd_);
  if (spill_ >= 0) ::close(spill_);
}

bool CloneFileLoad::Unchanged() const {
  // The second pass reads such input from spill_, so later changes to the source do not matter.
  if (!regular_) return true;
  struct stat now;
  // A status that cannot be read counts as a change.
  return ::fstat(fd_, &now) == 0 && SameFile(now, opened_);
}

std::string CloneFileLoad::ChangedText() const {
  CloneReadFault changed;
  changed.changed = true;
  return changed.TextNamed(shown_);
}

std::uint64_t CloneFileLoad::LargestChunkBytes() const {
  // Starts at 1 so that a shape without chunks still gives a buffer size above zero.
  std::uint64_t largest = 1;
  for (std::size_t c = 0; c < shape_.chunks.size(); ++c) largest = std::max(largest, shape_.ChunkBytes(c));
  return largest;
}

bool CloneFileLoad::ReadChunk(std::size_t c, const CloneRecordLayout& layout, char* chunk_records, char* buffer,
                              std::string& error) const {
  const std::size_t size = static_cast<std::size_t>(shape_.ChunkBytes(c));
  // Chunk offsets count from the first byte the survey read. That is byte 0 of spill_ as well as
  // of a regular file, so one offset serves both.
  const int read = ReadAt(spill_ >= 0 ? spill_ : fd_, shape_.chunks[c].offset, buffer, size);
  if (read < 0) {
    error = UnreadableCloneFileTextNamed(shown_, std::strerror(errno));
    return false;
  }
  CloneReadFault fault;
  if (read == 0) {
    fault.changed = true;  // the file ends before the chunk does
  } else if (ParseCloneChunk(rule_, shape_, c, std::string_view(buffer, size), layout, chunk_records, fault)) {
    return true;
  }
  error = fault.TextNamed(shown_);
  return false;
}

CloneLoadEnd CloneFileLoad::SurveyInSegments(int threads, const StopCheck& stop, CloneReadFault& fault,
                                             int& read_error) {
  const std::uint64_t size = static_cast<std::uint64_t>(opened_.st_size);
  // Rounds up: a file one byte longer than two segments has three, the last holding that byte.
  const std::size_t segments = static_cast<std::size_t>((size + kCloneSegmentBytes - 1) / kCloneSegmentBytes);
  const std::size_t wanted = static_cast<std::size_t>(ClampThreads(threads));
  std::vector<std::unique_ptr<char[]>> buffers(wanted);  // one per thread, each touched by its thread alone
  const std::size_t room = static_cast<std::size_t>(kCloneSegmentBytes + kMostCloneLineBytes + 2);
  std::atomic<int> error{0};           // a read error, or -1: the file ended early
  // Segment s's bytes, up to `to`, into thread t's buffer.
  const auto read = [&](std::size_t s, std::size_t t, bool whole, CloneSegment& segment) {
    std::unique_ptr<char[]>& buffer = buffers[t];
    // Allocated at a thread's first segment and reused after it, so a thread that claims none
    // costs no buffer. The segment's view points into it and is valid only until the same thread
    // reads again.
    if (!buffer) buffer.reset(new char[room]);
    segment.begin = s * kCloneSegmentBytes;
    segment.end = std::min<std::uint64_t>(segment.begin + kCloneSegmentBytes, size);
    segment.file_bytes = size;
    const std::uint64_t from = CloneSegmentFrom(segment.begin);
    // Counting needs the bytes only to the segment's end; the survey reads on to where
    // CloneSegmentTo says.
    const std::uint64_t to = whole ? CloneSegmentTo(segment.end, size) : segment.end;
    const int got = ReadAt(fd_, from, buffer.get(), static_cast<std::size_t>(to - from));
    if (got != 1) {
      int expected = 0;
      // Only the first error to arrive is kept: the exchange succeeds while the value is still 0,
      // and later ones leave it alone.
      error.compare_exchange_strong(expected, got == 0 ? -1 : errno);
      return false;
    }
    segment.bytes = std::string_view(buffer.get(), static_cast<std::size_t>(to - from));
    return true;
  };
  // Step 1: the lines of each segment.
  std::vector<std::uint64_t> lines(segments, 0);
  if (ForEachBlock(
          segments, static_cast<int>(wanted),
          [&](std::size_t s, std::size_t t) {
            CloneSegment segment;
            // A failed read leaves the count at 0 and the step goes on; the error it stored keeps
            // step 2 from starting on wrong line numbers.
            if (read(s, t, false, segment)) lines[s] = CountCloneSegmentLines(segment);
            return true;
          },
          stop)
          .stopped) {
    return CloneLoadEnd::kStopped;
  }
  // Step 2: each segment's shape, from the number of its first line; none after
  // the first segment with a fault (or one that cannot be read).
  std::vector<CloneSegmentShape> shapes(segments);
  std::vector<std::uint64_t> first_line(segments, 1);
  for (std::size_t s = 1; s < segments; ++s) first_line[s] = first_line[s - 1] + lines[s - 1];
  if (error.load() == 0 && ForEachBlock(
                               segments, static_cast<int>(wanted),
                               [&](std::size_t s, std::size_t t) {
                                 CloneSegment segment;
                                 if (!read(s, t, true, segment)) return false;
                                 SurveyCloneSegment(rule_, segment, first_line[s], shapes[s]);
                                 return !shapes[s].failed;
                               },
                               stop)
                               .stopped) {
    return CloneLoadEnd::kStopped;
  }
  // A read error comes before any segment's fault, and the shapes are combined only when every
  // read succeeded.
  read_error = error.load();
  if (read_error != 0) return CloneLoadEnd::kFailed;
  return CombineCloneSegments(lines, shapes, size, shape_, fault) ? CloneLoadEnd::kDone : CloneLoadEnd::kFailed;
}

CloneLoadEnd CloneFileLoad::Survey(const std::string& path, int threads, const StopCheck& stop,
                                   std::string& error) {
  path_ = path;
  shown_ = QuotedCloneFileName(path);
  // open() would take the name only up to a NUL byte and could open another file, so such a name
  // is refused here.
  if (path.empty() || path.find('\0') != std::string::npos) {
    error = UnreadableCloneFileTextNamed(shown_, std::strerror(ENOENT));
    return CloneLoadEnd::kFailed;
  }
  for (;;) {  // a FIFO's open waits for its writer
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ >= 0) break;
    if (errno != EINTR) {
      error = UnreadableCloneFileTextNamed(shown_, std::strerror(errno));
      return CloneLoadEnd::kFailed;
    }
    // Asked only after a signal broke the wait; without a stop the open is tried again.
    if (stop && stop()) return CloneLoadEnd::kStopped;
  }
  return SurveyOpened(threads, stop, error);
}

CloneLoadEnd CloneFileLoad::SurveyStandardInput(int threads, const StopCheck& stop, std::string& error) {
  path_.assign(1, '-');  // not = "-": GCC 12 warns (-Wrestrict, wrongly) on that
  shown_ = "standard input";
  // The duplicate lets the destructor close fd_ and leave descriptor 0 open. Both share one file
  // position, so the first pass moves standard input's too.
  fd_ = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  if (fd_ < 0) {
    error = UnreadableCloneFileTextNamed(shown_, std::strerror(errno));
    return CloneLoadEnd::kFailed;
  }
  return SurveyOpened(threads, stop, error);
}

CloneLoadEnd CloneFileLoad::SurveyOpened(int threads, const StopCheck& stop, std::string& error) {
  const auto fail = [&](int errnum) {
    error = UnreadableCloneFileTextNamed(shown_, std::strerror(errnum));
    return CloneLoadEnd::kFailed;
  };
  StopCheckDue due;
  if (::fstat(fd_, &opened_) != 0) return fail(errno);
  // A directory can be opened for reading, so it is turned away here rather than at the first
  // read.
  if (S_ISDIR(opened_.st_mode)) return fail(EISDIR);
  // A regular file is read again by its offsets from its start: one given open
  // elsewhere (standard input) and read from a later offset is kept as a pipe is.
  regular_ = S_ISREG(opened_.st_mode) && ::lseek(fd_, 0, SEEK_CUR) == 0;
  std::string folder;
  const auto cannot_keep = [&](int errnum) {
    error = "cannot keep the bytes of " + shown_ + " in " + Printable(folder) + ": " + std::strerror(errnum);
    return CloneLoadEnd::kFailed;
  };
  if (!regular_) {
    int errnum = 0;
    spill_ = OpenUnnamedTemporaryFile(folder, errnum);
    if (spill_ < 0) return cannot_keep(errnum);
  }

  // A large regular file read on threads: its first block by the survey as it
  // comes (a file that is not a clone file fails at once), then the whole file in
  // segments, which give the same shape and fault.
  const bool in_segments = regular_ && threads > 1 &&
                           static_cast<std::uint64_t>(opened_.st_size) >= kSegmentedSurveyBytes;
  bool segmented = false;
  // Takes the blocks in order and carries its state from one to the next; when the segments take
  // over, its own result is not used.
  CloneFileSurvey survey(rule_);
  std::unique_ptr<char[]> block(new char[kLoadBlockBytes]);
  for (;;) {
    const ssize_t got = ::read(fd_, block.get(), kLoadBlockBytes);
    if (got < 0 && errno == EINTR) {
      // A signal may be the request to stop, so the check is made at once, without waiting for
      // due().
      if (stop && stop()) return CloneLoadEnd::kStopped;
      continue;
    }
    if (got < 0) return fail(errno);
    if (got == 0) break;
    const std::size_t size = static_cast<std::size_t>(got);
    // Each block is kept before it is surveyed, so after a complete survey spill_ holds every byte
    // the chunk offsets refer to.
    if (spill_ >= 0 && !WriteAll(spill_, block.get(), size)) return cannot_keep(errno);
    if (!survey.Feed(std::string_view(block.get(), size))) break;
    if (in_segments) {
      segmented = true;
      break;
    }
    if (due() && stop && stop()) return CloneLoadEnd::kStopped;
  }
  CloneReadFault fault;
  bool surveyed = false;
  if (segmented) {
    int read_error = 0;
    const CloneLoadEnd end = SurveyInSegments(threads, stop, fault, read_error);
    if (end == CloneLoadEnd::kStopped) return end;
    // Positive is an errno and ends the load here; -1, a file shorter than its size at opening,
    // goes on as a change.
    if (read_error > 0) return fail(read_error);
    fault.changed = fault.changed || read_error < 0;  // it ended before its size
    surveyed = end == CloneLoadEnd::kDone;
  } else {
    surveyed = survey.Finish(shape_, fault);
  }
  // Asked before the survey's result is used: a file rewritten during the pass may look complete
  // or show a fault that is only an effect of the change. The fault is started afresh so that
  // nothing of the old one reaches the text.
  if (!Unchanged()) {
    fault = CloneReadFault();
    fault.changed = true;
  } else if (surveyed) {
    return CloneLoadEnd::kDone;
  }
  error = fault.TextNamed(shown_);
  return CloneLoadEnd::kFailed;
}

CloneLoadEnd CloneFileLoad::Parse(const CloneRecordLayout& layout, char* records, int threads,
                                  const StopCheck& stop, std::string& error) {
  const int wanted = ClampThreads(threads);
  const std::size_t largest = static_cast<std::size_t>(LargestChunkBytes());
  std::vector<std::unique_ptr<char[]>> buffers(static_cast<std::size_t>(wanted));  // each touched by its thread alone
  std::vector<std::string> faults(shape_.chunks.size());  // chunk c's, by the thread that reads it
  const BlocksOutcome outcome = ForEachBlock(
      shape_.chunks.size(), wanted,
      [&](std::size_t c, std::size_t t) {
        std::unique_ptr<char[]>& buffer = buffers[t];
        if (!buffer) buffer.reset(new char[largest]);
        // first_record places the chunk in the shared array: with a stride of 64, a chunk whose
        // first record is 1000 starts at byte 64000. Chunks cover separate records, so the threads
        // write without a lock.
        char* chunk_records = records + static_cast<std::size_t>(shape_.chunks[c].first_record) * layout.stride;
        return ReadChunk(c, layout, chunk_records, buffer.get(), faults[c]);
      },
      stop);
  if (outcome.stopped) return CloneLoadEnd::kStopped;
  // Comes before the chunk faults for the same reason as in the survey: a bad line may only be the
  // trace of a rewrite.
  if (!Unchanged()) {
    error = ChangedText();
    return CloneLoadEnd::kFailed;
  }
  if (outcome.failed != kNoBlock) {
    // Each chunk has its own string, so the text belongs to the block the outcome names, whichever
    // thread failed first.
    error = faults[outcome.failed];
    return CloneLoadEnd::kFailed;
  }
  return CloneLoadEnd::kDone;
}
