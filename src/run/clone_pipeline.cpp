#include "run/clone_pipeline.h"

#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/output_file.h"
#include "platform/signals.h"
#include "stats/record_step.h"

namespace {

// The wall clock of the stop checks (not the project's Clock, the time of day).
using SteadyClock = std::chrono::steady_clock;

// How often the calling thread reports progress and asks whether to stop: after
// this many records, or kStopCheckInterval, whichever comes first.
constexpr std::int64_t kCheckRecords = 16384;

// The calling thread's waits for the next block to write, kStopCheckInterval each,
// after which a pipeline in which no thread has done anything (no block drawn,
// claimed or finished since the first of them) is stalled: 10 s of waiting. Waits
// are counted, not time, so that a process stopped and continued (SIGSTOP, a
// debugger) is not taken for a stall: its threads stop together and no wait ends
// while they are stopped. A slow disk is no stall either: the calling thread is
// then in its write, not waiting. A block takes milliseconds; only a fault in the
// hand-overs (a block claimed twice, a slot refilled before it was written, a
// wake-up lost) leaves every thread waiting for another.
constexpr int kStallWaits = static_cast<int>(std::chrono::seconds(10) / kStopCheckInterval);

// The writer sends the finished blocks that follow each other in one write, up to
// this many bytes: the kernel takes a write of 1 MiB in about four fifths of the
// time of four writes of a quarter (bench/README.md, "A/B: gathered writes").
constexpr std::size_t kGatherBytes = std::size_t{1} << 20;
// At most this many blocks in one write.
constexpr int kGatherBlocks = 16;
std::atomic<int> g_stall_waits{kStallWaits};

// The records of block b of a run of `total` records.
RecordBlock BlockOf(std::int64_t b, std::int64_t total) {
  RecordBlock block;
  block.first = b * kCloneBlockRecords;
  block.end = std::min(block.first + kCloneBlockRecords, total);
  return block;
}

// One block's memory: what the source's Prepare leaves for its Deviates and, for
// the file, the block's text. Allocated once per run and reused for block after
// block.
struct Slot {
  std::unique_ptr<PreparedBlock> prepared;
  std::unique_ptr<char[]> text;
  std::size_t text_size = 0;
  bool done = false;  // the workers' part is finished (guarded by the pipeline's mutex)
};

// What a worker (or the calling thread) keeps for itself: its record step and the
// room for a block's deviates, in the source's form (deviate_source.h).
struct Worker {
  Worker(int n, const Matrix& L, const Matrix& M, const Real* base, std::size_t room, std::size_t real_room)
      : step(n, L, M, base), deviates(room), real_deviates(real_room) {}
  RecordStep step;
  std::vector<double> deviates;
  std::vector<Real> real_deviates;
};

// RunRecords for a source that hands whole Reals (DeviateForm::kReals).
template <typename Use>
void RunRealRecords(const DeviateSource& source, const RecordBlock& block, const Slot& slot, Worker& worker,
                    Use use) {
  const std::int64_t n = source.parameter_count();
  const Real* deviates = source.RealDeviates(block, slot.prepared.get(), worker.real_deviates.data());
  const std::int64_t first_clone = block.first_clone();
  RecordStep& step = worker.step;
  Real sums[kMaxVariedParameters] = {};
  std::int32_t code = 0;
  for (std::int64_t r = block.first; r < block.end; ++r) {
    const Real* z = r == 0 ? nullptr : deviates + n * (r - first_clone);
    step.RunReals(z, sums, code);
    use(r, code, sums, step);
  }
}

// The records of a block: each record's deviates from the source, its values
// (sums), code and step (for Q) to use(record, code, sums, step).
template <typename Use>
void RunRecords(const DeviateSource& source, const RecordBlock& block, const Slot& slot, Worker& worker, Use use) {
  if (source.form() == DeviateForm::kReals) return RunRealRecords(source, block, slot, worker, use);
  const std::int64_t n = source.parameter_count();
  const double* deviates = source.Deviates(block, slot.prepared.get(), worker.deviates.data());
  const std::int64_t first_clone = block.first_clone();
  RecordStep& step = worker.step;
  Real sums[kMaxVariedParameters] = {};
  std::int32_t code = 0;
  for (std::int64_t r = block.first; r < block.end; ++r) {
    const double* z = r == 0 ? nullptr : deviates + 2 * n * (r - first_clone);
    step.Run(z, sums, code);
    use(r, code, sums, step);
  }
}

// The sinks: the per-block work, done by the workers (or the calling thread), and
// what the calling thread does with a finished block, in record order.
class BlockWork {
 public:
  virtual ~BlockWork() = default;
  // Deviates, offsets, code (and Q) of every record of the slot's block, and their
  // use. `worker` belongs to the calling thread alone.
  virtual void Work(const RecordBlock& block, Slot& slot, Worker& worker) = 0;
  // The finished blocks first, first + 1, ... (k of them, in `slots`), on the
  // calling thread, in record order; false stops the run as failed.
  virtual bool Take(Slot* const* slots, int k) = 0;
  // Whether the slots need text room.
  virtual bool needs_text() const = 0;
};

// The clone file: each block's text made by a worker, written by the calling thread.
class FileWork : public BlockWork {
 public:
  FileWork(const DeviateSource& source, const CloneRecordText& text, OutputFile& file)
      : source_(source), text_(text), file_(file) {}
  void Work(const RecordBlock& block, Slot& slot, Worker& worker) override {
    char* p = slot.text.get();
    CloneRecordText::Index index(block.first);
    RunRecords(source_, block, slot, worker, [&](std::int64_t, std::int32_t code, const Real* sums, RecordStep&) {
      p = text_.Record(p, index, code, sums);
      index.Increment();
    });
    slot.text_size = static_cast<std::size_t>(p - slot.text.get());
  }
  bool Take(Slot* const* slots, int k) override {
    if (k == 1) {
      // The plain form: one block, one write.
      if (file_.Write(slots[0]->text.get(), slots[0]->text_size, error_)) return true;
      if (error_.empty()) error_ = "write failed";
      return false;
    }
    // k blocks in one writev: the same bytes in the same order as k writes
    // (tests/run/clone_pipeline_test.cpp's GatheredWritesAreTheSameBytes), in
    // OutputFile::Write's ways: EINTR again, 0 bytes taken as a full disk.
    iovec pieces[kGatherBlocks];
    for (int j = 0; j < k; ++j) pieces[j] = {slots[j]->text.get(), slots[j]->text_size};
    iovec* next = pieces;
    int left = k;
    while (left > 0) {
      const ssize_t put = ::writev(file_.fd(), next, left);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        error_ = std::strerror(put < 0 ? errno : ENOSPC);
        return false;
      }
      std::size_t taken = static_cast<std::size_t>(put);
      while (left > 0 && taken >= next->iov_len) {
        taken -= next->iov_len;
        ++next;
        --left;
      }
      if (left > 0) {
        next->iov_base = static_cast<char*>(next->iov_base) + taken;
        next->iov_len -= taken;
      }
    }
    return true;
  }
  bool needs_text() const override { return true; }
  const std::string& error() const { return error_; }

 private:
  const DeviateSource& source_;
  const CloneRecordText& text_;
  OutputFile& file_;
  std::string error_;
};

// A Real into 16 bytes: its 10 bytes (the x87 format), then 6 zero bytes.
constexpr std::size_t kRealBytes = 10;
inline void StoreReal(char* slot, const Real& x) {
  std::memcpy(slot, &x, kRealBytes);
  std::memset(slot + kRealBytes, 0, 16 - kRealBytes);
}

// The values: each record straight into the caller's records, by a worker.
class ValuesWork : public BlockWork {
 public:
  ValuesWork(int n, const NominalElements& nominal, const CloneValueLayout& out, const DeviateSource& source)
      : source_(source), out_(out) {
    using P = VariedParameter;
    const Real values[kMaxVariedParameters] = {nominal.e,  nominal.q,  nominal.tp, nominal.node, nominal.w,
                                               nominal.i,  nominal.a1, nominal.a2, nominal.a3};
    for (int j = 0; j < kMaxVariedParameters; ++j) {
      const int row = VariedRow(static_cast<P>(j), n);
      row_[j] = row >= 0 && row < n ? row : -1;
      nominal_[j] = values[j];
    }
    if (out.zero_other_bytes) FindGaps();
  }
  void Work(const RecordBlock& block, Slot& slot, Worker& worker) override {
    const std::ptrdiff_t code_at = out_.code;
    const std::ptrdiff_t q_at = out_.squared_distance;
    RunRecords(source_, block, slot, worker, [&](std::int64_t r, std::int32_t code, const Real* sums, RecordStep& s) {
      char* record = out_.records + static_cast<std::size_t>(r) * out_.stride;
      for (const Gap& gap : gaps_) std::memset(record + gap.from, 0, gap.size);
      if (code_at >= 0) std::memcpy(record + code_at, &code, sizeof code);
      if (q_at >= 0) StoreReal(record + q_at, r == 0 ? Real(0) : s.squared_distance());
      for (int j = 0; j < kMaxVariedParameters; ++j) {
        if (out_.values[j] >= 0) StoreReal(record + out_.values[j], row_[j] >= 0 ? sums[row_[j]] : nominal_[j]);
      }
    });
  }
  bool Take(Slot* const*, int) override { return true; }
  bool needs_text() const override { return false; }

 private:
  // The stretches of a record outside every wanted field.
  void FindGaps() {
    std::vector<char> used(out_.stride, 0);
    const auto mark = [&](std::ptrdiff_t at, std::size_t size) {
      if (at >= 0) std::fill_n(used.begin() + at, size, 1);
    };
    mark(out_.code, sizeof(std::int32_t));
    mark(out_.squared_distance, 16);
    for (std::ptrdiff_t at : out_.values) mark(at, 16);
    for (std::size_t k = 0; k < used.size();) {
      if (used[k]) {
        ++k;
        continue;
      }
      const std::size_t from = k;
      while (k < used.size() && !used[k]) ++k;
      gaps_.push_back({from, k - from});
    }
  }
  struct Gap {
    std::size_t from, size;
  };

  const DeviateSource& source_;
  CloneValueLayout out_;
  int row_[kMaxVariedParameters];    // the value's place among the sums, or -1: the nominal value
  Real nominal_[kMaxVariedParameters];
  std::vector<Gap> gaps_;
};

// The run's blocks through the stages. Calls stop(done_records) on the calling
// thread between blocks; returns kDone, kFailed (Take refused a block) or kStopped.
class Pipeline {
 public:
  Pipeline(int n, const Matrix& L, const Matrix& M, const Real* base, DeviateSource& source, std::int64_t total,
           int threads, BlockWork& work)
      : total_(total), blocks_((total + kCloneBlockRecords - 1) / kCloneBlockRecords), source_(source), work_(work) {
    workers_ = ClampThreads(threads);
    if (workers_ == 1) workers_ = 0;  // one thread: everything on the calling thread
    // Slots: one per worker at work, three times as many again (up to 16) waiting
    // to be written or drawn ahead, so that a worker the system leaves waiting for
    // a few milliseconds holds up nothing else, and two more for the writer and the
    // serial stage. About 320 KB each at n = 9 (the generator's pairs and the text
    // written). Beyond 16 the ring outgrows the shared cache with many workers, and
    // the writer then copies text that is no longer in it (bench/README.md).
    const int slots = workers_ == 0 ? 1 : workers_ + std::min(3 * workers_, 16) + 2;
    slots_.resize(static_cast<std::size_t>(std::min<std::int64_t>(slots, std::max<std::int64_t>(blocks_, 1))));
    for (Slot& slot : slots_) {
      slot.prepared = source.MakePrepared(kCloneBlockRecords);
      if (work.needs_text()) {
        // Pages are touched only as far as the text goes (about 280 bytes a record).
        slot.text.reset(new char[static_cast<std::size_t>(kCloneBlockRecords) * CloneRecordText::kRecordRoom]);
      }
    }
    const int steps = workers_ == 0 ? 1 : workers_;
    const bool reals = source.form() == DeviateForm::kReals;
    const std::size_t room = reals ? 0 : source.RoomFor(kCloneBlockRecords);
    const std::size_t real_room = reals ? source.RealRoomFor(kCloneBlockRecords) : 0;
    for (int k = 0; k < steps; ++k) {
      workers_state_.push_back(std::make_unique<Worker>(n, L, M, base, room, real_room));
    }
  }

  template <typename Stop>
  PipelineEnd Run(Stop stop) {
    if (blocks_ == 0) return PipelineEnd::kDone;
    if (workers_ > 0 && Start()) return RunThreads(stop);
    return RunInline(stop);
  }

  ~Pipeline() { Finish(); }

  // Whether the run ended as kFailed because its threads stalled (kStallWaits).
  bool stalled() const { return stalled_; }

 private:
  Slot& SlotOf(std::int64_t block) { return slots_[static_cast<std::size_t>(block % Slots())]; }
  std::int64_t Slots() const { return static_cast<std::int64_t>(slots_.size()); }

  // Every stage in turn on the calling thread.
  template <typename Stop>
  PipelineEnd RunInline(Stop stop) {
    Checker check;
    for (std::int64_t b = 0; b < blocks_; ++b) {
      const RecordBlock block = BlockOf(b, total_);
      Slot& slot = slots_[0];
      source_.Prepare(block, slot.prepared.get());
      work_.Work(block, slot, *workers_state_[0]);
      Slot* const taken[] = {&slot};
      if (!work_.Take(taken, 1)) return PipelineEnd::kFailed;
      if (check.Due(block.end) && stop(block.end)) return PipelineEnd::kStopped;
    }
    return PipelineEnd::kDone;
  }

  // Starts the workers, then the serial stage; false (with none left running) when
  // a thread cannot be started, before anything was drawn.
  bool Start() {
    // The new threads inherit a mask that holds back every signal whose handler
    // removes the temporary, ends the process or writes to the terminal: those
    // handlers run on the calling thread, the one that owns the file and the
    // screen. The calling thread's own mask comes back when `held` goes.
    SignalHold held;
    try {
      for (int k = 0; k < workers_; ++k) {
        threads_.emplace_back([this, k] { Guarded([&] { WorkerLoop(*workers_state_[static_cast<std::size_t>(k)]); }); });
      }
      threads_.emplace_back([this] { Guarded([&] { SerialLoop(); }); });
    } catch (const std::system_error&) {
      Finish();
      stopping_ = false;
      return false;
    } catch (const std::bad_alloc&) {
      Finish();
      stopping_ = false;
      return false;
    }
    return true;
  }

  // Stops the threads (each ends after its present block at most) and waits for them.
  void Finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    drawn_cv_.notify_all();
    free_cv_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

  // What a thread's loop throws (std::bad_alloc) ends the run: the first is kept,
  // every thread told to stop, and the calling thread throws it again once every
  // thread is joined (RunThreads), so that no exception leaves a thread of ours.
  template <typename Loop>
  void Guarded(Loop loop) noexcept {
    try {
      loop();
    } catch (...) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!thrown_) thrown_ = std::current_exception();
        stopping_ = true;
      }
      drawn_cv_.notify_all();
      free_cv_.notify_all();
      done_cv_.notify_all();
    }
  }

  void SerialLoop() {
    for (std::int64_t b = 0; b < blocks_; ++b) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        free_cv_.wait(lock, [&] { return stopping_ || b < written_ + Slots(); });
        if (stopping_) return;
      }
      // The slot's last block is written, and no worker holds it: it is this
      // thread's alone until it is counted as drawn.
      Slot& slot = SlotOf(b);
      source_.Prepare(BlockOf(b, total_), slot.prepared.get());
      {
        std::lock_guard<std::mutex> lock(mutex_);
        drawn_ = b + 1;
      }
      drawn_cv_.notify_one();
    }
  }

  void WorkerLoop(Worker& worker) {
    for (;;) {
      std::int64_t b;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        drawn_cv_.wait(lock, [&] { return stopping_ || claimed_ < drawn_; });
        if (stopping_) return;
        b = claimed_++;
      }
      Slot& slot = SlotOf(b);
      work_.Work(BlockOf(b, total_), slot, worker);
      bool next_to_write;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        slot.done = true;
        ++finished_;
        next_to_write = b == written_;
      }
      if (next_to_write) done_cv_.notify_one();
    }
  }

  template <typename Stop>
  PipelineEnd RunThreads(Stop stop) {
    Checker check;
    PipelineEnd end = PipelineEnd::kDone;
    for (std::int64_t b = 0; b < blocks_ && end == PipelineEnd::kDone; ++b) {
      Slot& slot = SlotOf(b);
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // Wakes at least every kStopCheckInterval to ask whether to stop, and to see
        // whether anything moved.
        const int stall_waits = g_stall_waits.load(std::memory_order_relaxed);
        int quiet_waits = 0;
        std::int64_t moved = drawn_ + claimed_ + finished_;
        while (!slot.done) {
          if (done_cv_.wait_for(lock, kStopCheckInterval, [&] { return slot.done || thrown_; }) && slot.done) break;
          if (thrown_) {
            end = PipelineEnd::kFailed;
            break;
          }
          const std::int64_t now_moved = drawn_ + claimed_ + finished_;
          quiet_waits = now_moved == moved ? quiet_waits + 1 : 0;
          moved = now_moved;
          if (quiet_waits >= stall_waits) {
            stalled_ = true;
            end = PipelineEnd::kFailed;
            break;
          }
          lock.unlock();
          const bool asked = check.Due(b * kCloneBlockRecords) && stop(b * kCloneBlockRecords);
          lock.lock();
          if (asked) {
            end = PipelineEnd::kStopped;
            break;
          }
        }
      }
      if (end != PipelineEnd::kDone) break;
      // With it, the finished blocks right after it, up to kGatherBytes: when the
      // writer sets the pace, its writes grow; when the workers do, it writes
      // each block as it comes.
      Slot* taken[kGatherBlocks] = {&slot};
      int k = 1;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        std::size_t bytes = slot.text_size;
        while (k < kGatherBlocks && b + k < blocks_ && k < Slots()) {
          Slot& next = SlotOf(b + k);
          if (!next.done || bytes + next.text_size > kGatherBytes) break;
          bytes += next.text_size;
          taken[k++] = &next;
        }
      }
      if (!work_.Take(taken, k)) {
        end = PipelineEnd::kFailed;
        break;
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int j = 0; j < k; ++j) taken[j]->done = false;
        written_ = b + k;
      }
      free_cv_.notify_one();
      b += k - 1;
      const std::int64_t records = BlockOf(b, total_).end;
      if (check.Due(records) && stop(records)) end = PipelineEnd::kStopped;
    }
    Finish();
    if (thrown_) std::rethrow_exception(thrown_);
    return end;
  }

  // When the next progress report and stop check are due.
  class Checker {
   public:
    bool Due(std::int64_t records) {
      const SteadyClock::time_point now = SteadyClock::now();
      if (records - last_records_ < kCheckRecords && now - last_time_ < kStopCheckInterval) return false;
      last_records_ = records;
      last_time_ = now;
      return true;
    }

   private:
    std::int64_t last_records_ = 0;
    SteadyClock::time_point last_time_ = SteadyClock::now();
  };

  const std::int64_t total_;
  const std::int64_t blocks_;
  DeviateSource& source_;  // Prepare on the serial stage only, Deviates on any worker
  BlockWork& work_;
  int workers_ = 0;
  std::vector<Slot> slots_;
  std::vector<std::unique_ptr<Worker>> workers_state_;
  std::vector<std::thread> threads_;

  std::mutex mutex_;
  std::condition_variable drawn_cv_;  // a block was drawn (workers wait)
  std::condition_variable done_cv_;   // the next block to write is done (the writer waits)
  std::condition_variable free_cv_;   // a slot was written (the serial stage waits)
  bool stopping_ = false;
  std::int64_t drawn_ = 0;    // blocks 0 .. drawn_ - 1 are drawn
  std::int64_t claimed_ = 0;  // the next block for a worker
  std::int64_t written_ = 0;  // blocks 0 .. written_ - 1 are taken by the writer
  std::int64_t finished_ = 0;  // blocks the workers have finished
  bool stalled_ = false;       // the calling thread's alone
  std::exception_ptr thrown_;  // the first exception a thread threw (guarded by the mutex)
};

// Tells the progress (may be null) how far the run has come, and asks it whether
// to stop.
bool Ask(CloneProgress* progress, std::int64_t done, std::int64_t total) {
  if (progress == nullptr) return false;
  progress->Records(done, total);
  return progress->StopRequested();
}

// The text of a stalled pipeline.
const char kStalledText[] =
    "internal error: the clone pipeline stalled (no block was drawn or finished for 10 s while the writer waited)";

}  // namespace

void SetCloneStallWaits(int waits) { g_stall_waits.store(waits >= 1 ? waits : kStallWaits); }

PipelineEnd WriteCloneFile(const std::string& clone_file_name, std::int32_t clone_count,
                           const NominalElements& nominal, int n, const Matrix& L, const Matrix& M,
                           DeviateSource& deviates, int threads, std::string& error, CloneProgress* progress,
                           CompanionFile* companion) {
  if (deviates.parameter_count() != n) {
    error = "the deviate source gives " + std::to_string(deviates.parameter_count()) + " deviates a record, not " +
            std::to_string(n);
    return PipelineEnd::kFailed;
  }
  OutputFile file;
  if (!file.Open(clone_file_name, LinkPolicy::kFollowLink, error)) return PipelineEnd::kFailed;
  // The companion is written whole before the first record: a name that cannot be
  // written ends the run before the work.
  OutputFile companion_file;
  if (companion != nullptr && !companion->written) {
    companion->failed = false;
    companion->older = OlderFile();
    // An older file that may not be removed ends the run before the work.
    OlderFile now;
    if (!file.direct() && !OutputFile::MayRemoveOlder(companion->name, now, error)) {
      companion->failed = true;
      file.Abandon();
      return PipelineEnd::kFailed;
    }
  } else if (companion != nullptr) {
    companion->failed = false;
    if (!companion_file.Open(companion->name, LinkPolicy::kFollowLink, error) ||
        !companion_file.Write(companion->text.data(), companion->text.size(), error)) {
      if (error.empty()) error = "write failed";
      companion->failed = true;
      companion_file.Abandon();
      file.Abandon();
      return PipelineEnd::kFailed;
    }
  }
  const CloneRecordText text(clone_file_name, nominal, n);
  char header[CloneRecordText::kHeaderRoom];
  const std::size_t header_size = static_cast<std::size_t>(text.Header(header) - header);
  if (!file.Write(header, header_size, error)) {
    if (error.empty()) error = "write failed";
    file.Abandon();
    return PipelineEnd::kFailed;
  }
  Real base[kMaxVariedParameters];
  NominalInCovarianceOrder(nominal, n, base);
  const std::int64_t total = clone_count >= 0 ? std::int64_t{clone_count} + 1 : 0;  // no overflow at 2147483647
  FileWork work(deviates, text, file);
  PipelineEnd end;
  {
    Pipeline pipeline(n, L, M, base, deviates, total, threads, work);
    end = pipeline.Run([&](std::int64_t written) { return Ask(progress, written, total); });
    if (end == PipelineEnd::kFailed) error = pipeline.stalled() ? kStalledText : work.error();
  }  // every thread has ended here: nothing but this thread touches the file
  if (end != PipelineEnd::kDone) {
    file.Abandon();
    return end;
  }
  if (progress != nullptr) progress->Records(total, total);
  if (companion == nullptr) return file.Commit(error) ? PipelineEnd::kDone : PipelineEnd::kFailed;
  int failed = 0;
  if (companion->written ? OutputFile::CommitPair(companion_file, file, error, failed)
                         : OutputFile::CommitWithout(companion->name, file, error, failed, companion->older)) {
    return PipelineEnd::kDone;
  }
  companion->failed = failed == 1;
  return PipelineEnd::kFailed;
}

PipelineEnd DrawCloneValues(int n, const Matrix& L, const Matrix& M, const NominalElements& nominal,
                            DeviateSource& deviates, std::int64_t count, int threads, const CloneValueLayout& out,
                            CloneProgress* progress) {
  if (deviates.parameter_count() != n) return PipelineEnd::kFailed;
  const std::int64_t total = count >= 0 ? count + 1 : 0;
  Real base[kMaxVariedParameters];
  NominalInCovarianceOrder(nominal, n, base);
  ValuesWork work(n, nominal, out, deviates);
  Pipeline pipeline(n, L, M, base, deviates, total, threads, work);
  const PipelineEnd end = pipeline.Run([&](std::int64_t done) { return Ask(progress, done, total); });
  if (end == PipelineEnd::kDone && progress != nullptr) progress->Records(total, total);
  return end;
}
