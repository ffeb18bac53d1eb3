// The clone pipeline: the one engine of every clone run, on one thread or on every
// core, with the same values and bytes for every thread count.
//
// Where the records' deviates come from is a DeviateSource (stats/deviate_source.h);
// the pipeline runs its two parts where they belong:
// - the serial stage (one thread) calls the source's Prepare for one block of
//   records after another, in the one order of the run (for the generator's
//   source: its draws and the polar method's acceptance, DrawPolarPairs);
// - the workers (many threads) take the block's deviates from the source
//   (Deviates: for the generator's source PolarPairsToDeviates), run the record
//   step on each record (offsets, values, Q, code: RecordStep::Run) and do the
//   sink's per-block work: the records' text, or their values into the caller's
//   records;
// - the calling thread takes the blocks in record order: sends their text to the
//   file, counts the progress and asks whether to stop.
// With one thread every stage runs in turn on the calling thread and no thread is
// started. With threads, the calling thread also watches for a stall: when, while
// it waits for the next block to write, no block is drawn, claimed or finished
// for 10 s of its waiting (a fault in the hand-overs, never a slow disk or a
// process stopped and continued), the run ends as failed with a message instead
// of waiting for ever. A block's memory is one of a fixed ring of slots, reused when its text
// has been written: the memory is bounded by the thread count, never by the clone
// count.
//
// Every thread runs the same arithmetic on the same operands as the one-thread
// run, so every thread count gives the same bits. Nothing here is called from more
// than one thread at a time; the threads live only inside one call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/elements.h"
#include "core/real.h"
#include "core/stop_check.h"
#include "output/clone_file.h"
#include "platform/output_file.h"
#include "run/thread_count.h"
#include "stats/deviate_source.h"

// Records per block handed from stage to stage.
inline constexpr std::int64_t kCloneBlockRecords = 1024;

// The waits of kStopCheckInterval for the next block after which a run whose
// threads made no move is stalled: 1000 (10 s of waiting). For tests, to see a
// stall at once: a value below 1 puts back the 1000. Not to be changed while a
// run is going on.
void SetCloneStallWaits(int waits);

enum class PipelineEnd {
  kDone,     // every record written (or filled in)
  kFailed,   // the clone file could not be written, or the threads stalled: the reason in `error`
  kStopped,  // the stop check said so
};

// Told how far the writing has come, and asked whether to go on.
class CloneProgress {
 public:
  virtual ~CloneProgress() = default;
  // `written` records (of `total`) are in the file; called every few thousand
  // records and once at the end.
  virtual void Records(std::int64_t written, std::int64_t total) = 0;
  // Asked between blocks of records (at least every 16384 records, and about every
  // kStopCheckInterval while the writing waits), on the calling thread: true stops the run,
  // which then leaves no file of its own (an older file stays as it was).
  virtual bool StopRequested() { return false; }
};

// The progress of a run that shows nothing: StopRequested asks `stop` (may be
// empty) until it once says to stop, and says so from then on.
class StopProgress : public CloneProgress {
 public:
  explicit StopProgress(StopCheck stop) : stop_(std::move(stop)) {}
  void Records(std::int64_t, std::int64_t) override {}
  bool StopRequested() override {
    if (!stopped_ && stop_) stopped_ = stop_();
    return stopped_;
  }

 private:
  StopCheck stop_;
  bool stopped_ = false;
};

// A file that belongs with the clone file under a name of its own (the sigma
// points' weights, NAME.WTS beside NAME.KRT): its name and whole text; or, for a
// run that has none (`written` false: the random clones, the line of variations),
// its name alone, so that an older run's file under it, which would not belong to
// the new clone file, goes in the same commit. After a kFailed end, `failed` says
// whether it was the companion's step that failed (the reason in WriteCloneFile's
// `error`) rather than the clone file's.
struct CompanionFile {
  std::string name;
  std::string text;
  bool written = true;
  bool failed = false;
  // Not written, after kDone: what stood under the name, and whether it went.
  OlderFile older;
};

// WriteCloneFile: the clone file of a run, the header (the negated epoch) and the
// records 0 to clone_count (none when clone_count is negative) of n = 6 to 9 varied
// parameters, with `threads` threads: 1 (or less) runs every stage on the calling
// thread (no thread is started); N > 1 starts N workers and the serial stage's
// thread, and the calling thread writes. Clone r takes its deviates from
// `deviates` (whose parameter count must be n), record 0 none. L, M: the Cholesky
// factor and the inverse of the covariance. The file appears under its name only
// once complete; a failure (kFailed, a one-line reason in `error`), a stop
// (kStopped) and a signal (through the signal cleanups) leave an older file
// untouched and no temporary. progress->Records counts the records in the file;
// StopRequested is asked between blocks.
// With a companion (the sigma points' weights, NAME.WTS), its text is written
// beside the clone file and the two are put in place as one, the companion first
// and the clone file last (OutputFile::CommitPair): both, or on any failure
// neither, with the older files under both names as they were. With a companion
// not written, an older regular file under its name is removed as the clone file
// is put in place (OutputFile::CommitWithout: the same lock, the removal first), or
// left when it holds no file's bytes (a folder, FIFO, ...); one that may not be
// removed (OutputFile::MayRemoveOlder, looked at before the work and again at the
// commit) fails the run (kFailed, companion->failed) and leaves both older files.
// A clone file written directly (a device, FIFO) has no pair: the companion's name
// is not looked at.
PipelineEnd WriteCloneFile(const std::string& clone_file_name, std::int32_t clone_count,
                           const NominalElements& nominal, int n, const Matrix& L, const Matrix& M,
                           DeviateSource& deviates, int threads, std::string& error,
                           CloneProgress* progress = nullptr, CompanionFile* companion = nullptr);

// Where DrawCloneValues puts each record: record k at records + k * stride, each
// field at its byte offset inside the record, -1 for a field not wanted. Every field
// wanted lies within the stride, and no two overlap.
struct CloneValueLayout {
  char* records = nullptr;  // record 0; room for count + 1 records
  std::size_t stride = 0;   // bytes from one record to the next
  std::ptrdiff_t code = -1;              // the deviation code, an int32
  std::ptrdiff_t squared_distance = -1;  // Q = d'Md (0 for record 0): a Real in 16 bytes
  // The nine values e q tp node w i a1 a2 a3 (VariedParameter's order), each a Real
  // in 16 bytes: the nominal value plus the record's offset for a varied one, the
  // nominal value for the others.
  std::ptrdiff_t values[kMaxVariedParameters] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
  // A Real takes 10 bytes of its 16 and the 6 after them are zeroed; with
  // zero_other_bytes every byte of the record's stride outside the wanted fields is
  // zeroed too (records from uninitialised memory then hold no stale bytes),
  // otherwise those bytes are left as they are.
  bool zero_other_bytes = false;
};

// The values of records 0..count (none when count < 0) of a run, with the same
// deviates and arithmetic as the clone file's: bit for bit the values whose text the
// clone file holds, with each record's code and squared distance. n = 1 to 9 (below
// 6 the varied values are e, q, ... up to the n-th); `deviates` and threads as for
// WriteCloneFile. The progress (may be null) is told and asked only on the calling
// thread, as WriteCloneFile's (`written`: records 0 .. written - 1 are complete);
// the workers touch nothing but the records, each once. Returns kDone, or kStopped
// when StopRequested said so, or kFailed when the source's parameter count is not
// n (nothing written) or the threads stalled.
PipelineEnd DrawCloneValues(int n, const Matrix& L, const Matrix& M, const NominalElements& nominal,
                            DeviateSource& deviates, std::int64_t count, int threads,
                            const CloneValueLayout& out, CloneProgress* progress = nullptr);
