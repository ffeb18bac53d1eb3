// CloneFileLoad: a clone file read back with every core, through the two passes
// of output/clone_file_reader.h, the file read with read() and pread() in blocks,
// never mapped (a file cut short while mapped would end the process with SIGBUS).
//
// - Survey: the first pass, on the calling thread, over the file's bytes in
//   blocks of kLoadBlockBytes. The header is checked within the first block and
//   no line may be longer than kMostCloneLineBytes, so a text that is not a clone
//   file (a device of zeros, a sparse file, a file of one endless line) fails at
//   once. A regular file of kSegmentedSurveyBytes or more is read so only up to
//   its first block when there are threads: then the whole file in segments on
//   the threads, the lines of each counted, then each surveyed from the number of
//   its first line (the same shape and fault as the survey read in order). A file that can be read only once (a pipe, a FIFO, /dev/stdin on a
//   pipe, a device) also goes, block by block, to an unnamed temporary file in
//   $TMPDIR (platform/unnamed_file.h), which the second pass reads: the memory
//   stays one block, the disk holds the file's bytes until the load goes.
// - Parse: the second pass, chunk by chunk (about kCloneChunkBytes each), on
//   `threads` threads (run/parallel_blocks.h): the calling thread and threads - 1
//   workers, each reading
//   the chunk it claims with pread() into a buffer of its own and parsing it into
//   the chunk's records with the pure, single-threaded ParseCloneRecords. Every
//   thread count gives the same bytes (each record is parsed by the same function
//   from the same bytes into its own place, nothing else is written) and the same
//   fault: the chunk of the lowest index with a fault names it (its first bad
//   line), and every chunk before it is read to its end, whatever the order the
//   threads took them in.
// - A regular file that changes while it is read (cut short, rewritten, grown) is
//   found by its size, times and identity (fstat after opening and after each
//   pass) and by every chunk holding exactly the lines the first pass read:
//   "'PATH' changed while it was read".
// - The stop check runs on the calling thread only: at least every kStopCheckInterval
//   while the work goes on, and at once when a read or an open waiting for a
//   FIFO's writer is interrupted by a signal (EINTR). True stops the load: the
//   workers end after the chunk they hold. The workers start with every signal a
//   handler acts on held back, so the signals go to the calling thread.
// Memory: one block for the first pass (and a segment per thread, 2 MiB, when it
// goes in segments), one chunk buffer per thread (at most kCloneChunkBytes plus a
// record's lines), the chunk table (16 bytes for each chunk), and the caller's
// records.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>

#include "core/stop_check.h"
#include "output/clone_file_reader.h"
#include "run/parallel_blocks.h"

// The first pass's block.
inline constexpr std::size_t kLoadBlockBytes = std::size_t{1} << 18;

// A regular file of this many bytes or more, read with more than one thread, has
// its first pass in segments on the threads (after its first block).
inline constexpr std::uint64_t kSegmentedSurveyBytes = 2 * kCloneSegmentBytes;

enum class CloneLoadEnd {
  kDone,
  kFailed,   // the file cannot be read, is not a clone file, or changed: the reason in `error`
  kStopped,  // the stop check said so
};

class CloneFileLoad {
 public:
  // `rule`: the number rule of the words (ParseNumber).
  explicit CloneFileLoad(FiniteNumberRule rule) : rule_(rule) {}
  ~CloneFileLoad();
  CloneFileLoad(const CloneFileLoad&) = delete;
  CloneFileLoad& operator=(const CloneFileLoad&) = delete;

  // Opens `path` and runs the first pass. kFailed with one line in `error`:
  // "cannot read clone file 'PATH': REASON" (an empty name or one holding a NUL
  // byte reads as a missing file), "'PATH' is not a clone file: line N: ...",
  // "'PATH' changed while it was read", or that the bytes of a pipe could not be
  // kept in the temporary folder. Once only.
  CloneLoadEnd Survey(const std::string& path, int threads, const StopCheck& stop, std::string& error);
  // The same for standard input (its descriptor, duplicated), named "standard
  // input" in the texts; kept in the temporary as a pipe is unless it is a regular
  // file at its start.
  CloneLoadEnd SurveyStandardInput(int threads, const StopCheck& stop, std::string& error);
  // What the first pass found (after Survey gave kDone).
  const CloneFileShape& shape() const { return shape_; }

  // The second pass into `records` (room for shape().records records laid out as
  // `layout` says, its name_width at least shape().name_width), on `threads`
  // threads (less than 1 is 1; no more than there are chunks and
  // kMaxCloneThreads). kFailed with the first fault's text, a read error's, or
  // "'PATH' changed while it was read". After a successful Survey, once.
  CloneLoadEnd Parse(const CloneRecordLayout& layout, char* records, int threads, const StopCheck& stop,
                     std::string& error);

  // The second pass's step for one chunk, Parse's on each and a caller's that
  // runs the chunks itself (the export's streaming): chunk c's bytes read with
  // pread() into `buffer` (room for LargestChunkBytes()) and parsed into
  // chunk_records (room for shape().ChunkRecords(c) records laid out as `layout`
  // says, the chunk's first record first). Safe on several threads at once for different chunks.
  // False with the fault's line in `error` (but a file that changed is the
  // caller's to ask: Unchanged).
  bool ReadChunk(std::size_t c, const CloneRecordLayout& layout, char* chunk_records, char* buffer,
                 std::string& error) const;
  std::uint64_t LargestChunkBytes() const;
  // Whether the file is as it was opened (a regular file's identity, size and
  // times; always for the bytes of a pipe, kept in the temporary), and the text
  // when it is not ("'PATH' changed while it was read").
  bool Unchanged() const;
  std::string ChangedText() const;
  // How the texts name the file: "'PATH'" or "standard input".
  const std::string& shown() const { return shown_; }
  // The file's status as it was opened (its device and inode, say).
  const struct stat& opened() const { return opened_; }

 private:
  CloneLoadEnd SurveyOpened(int threads, const StopCheck& stop, std::string& error);
  // The first pass in segments on `threads` threads (output/clone_file_reader.h);
  // kFailed with the fault, or with read_error (an errno, or -1: the file ended
  // before its size).
  CloneLoadEnd SurveyInSegments(int threads, const StopCheck& stop, CloneReadFault& fault, int& read_error);

  FiniteNumberRule rule_;
  std::string path_;
  std::string shown_;
  int fd_ = -1;      // the file
  int spill_ = -1;   // the unnamed copy of a file that can be read only once, or -1
  bool regular_ = false;
  struct stat opened_ = {};  // a regular file as it was opened
  CloneFileShape shape_;
};
