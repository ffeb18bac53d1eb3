#include "run/clone_pipeline.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/printable.h"
#include "platform/output_file.h"
#include "platform/signals.h"
#include "stats/normal.h"
#include "stats/record_step.h"

namespace {

using Clock = std::chrono::steady_clock;

// How often the calling thread reports progress and asks whether to stop: after
// this many records, or this long, whichever comes first.
constexpr std::int64_t kCheckRecords = 16384;
constexpr auto kCheckInterval = std::chrono::milliseconds(20);

// The records of block b, and the deviates and pairs they need. Record 0 draws
// nothing; record r >= 1 takes deviates (r - 1) n .. r n - 1 of the run's stream,
// deviate g coming from pair g / 2. A pair may serve the last record of one block
// and the first of the next: both blocks then hold it.
struct BlockPlan {
  BlockPlan(std::int64_t block, std::int64_t total, int n) {
    first = block * kCloneBlockRecords;
    end = std::min(first + kCloneBlockRecords, total);
    const std::int64_t first_clone = std::max<std::int64_t>(first, 1);
    if (end > first_clone && n > 0) {
      first_deviate = (first_clone - 1) * n;
      const std::int64_t end_deviate = (end - 1) * n;
      first_pair = first_deviate / 2;
      end_pair = (end_deviate + 1) / 2;
    } else {
      first_deviate = first_pair = end_pair = 0;
    }
  }
  std::int64_t first, end;  // records first .. end - 1
  std::int64_t first_deviate;
  std::int64_t first_pair, end_pair;
  int pairs() const { return static_cast<int>(end_pair - first_pair); }
};

// The most pairs a block holds.
std::size_t MostPairs(int n) { return static_cast<std::size_t>(kCloneBlockRecords) * static_cast<std::size_t>(n) / 2 + 2; }

// One block's memory: its pairs and, for the file, its text. Allocated once per
// run and reused for block after block.
struct Slot {
  std::int64_t block = -1;
  std::vector<std::int32_t> pairs;
  std::unique_ptr<char[]> text;
  std::size_t text_size = 0;
  bool done = false;  // the workers' part is finished (guarded by the pipeline's mutex)
};

// The serial stage: the accepted pairs of one block after another, in the run's
// order, with the pair shared by two blocks carried over.
class SerialStage {
 public:
  SerialStage(UniformGenerator& uniform, int n) : uniform_(uniform), n_(n) {}
  void Draw(const BlockPlan& plan, Slot& slot) {
    std::int32_t* out = slot.pairs.data();
    std::int64_t from = plan.first_pair;
    if (from < plan.end_pair && from < drawn_) {  // the pair the last block ended in
      std::memcpy(out, carry_, sizeof carry_);
      out += kPolarPairWords;
      ++from;
    }
    if (from < plan.end_pair) {
      DrawPolarPairs(uniform_, out, static_cast<int>(plan.end_pair - from));
      std::memcpy(carry_, slot.pairs.data() + static_cast<std::size_t>(plan.pairs() - 1) * kPolarPairWords,
                  sizeof carry_);
      drawn_ = plan.end_pair;
    }
  }

 private:
  UniformGenerator& uniform_;
  [[maybe_unused]] int n_;
  std::int64_t drawn_ = 0;  // pairs drawn so far
  std::int32_t carry_[kPolarPairWords] = {};
};

// What a worker (or the calling thread) keeps for itself: its record step and the
// room for a block's deviates.
struct Worker {
  Worker(int n, const Matrix& L, const Matrix& M, const Real* base)
      : step(n, L, M), deviates(MostPairs(n) * 4) {
    step.SetBase(base);
  }
  RecordStep step;
  std::vector<double> deviates;
};

// The per-block work, done by the workers (or the calling thread), and what the
// calling thread does with a finished block, in record order.
class BlockWork {
 public:
  virtual ~BlockWork() = default;
  // Deviates, offsets, code (and Q) of every record of the slot's block, and their
  // use. `step` belongs to the calling worker alone.
  virtual void Work(const BlockPlan& plan, Slot& slot, Worker& worker) = 0;
  // The finished block, on the calling thread; false stops the run as failed.
  virtual bool Take(const BlockPlan& plan, Slot& slot) = 0;
  // Whether the slots need text room.
  virtual bool needs_text() const = 0;
};

// The records of a block: deviates from the slot's pairs, then each record's sums
// and code to use(record, code, sums, step).
template <typename Use>
void RunRecords(int n, const BlockPlan& plan, const Slot& slot, Worker& worker, Use use) {
  PolarPairsToDeviates(slot.pairs.data(), plan.pairs(), worker.deviates.data());
  RecordStep& step = worker.step;
  // Deviate g of the run stands at 2 (g - 2 first_pair).
  const double* deviates = worker.deviates.data();
  const std::int64_t first_deviate = 2 * plan.first_pair;
  Real sums[kMaxVariedParameters] = {};
  std::int32_t code = 0;
  for (std::int64_t r = plan.first; r < plan.end; ++r) {
    const double* z = r == 0 ? nullptr : deviates + 2 * ((r - 1) * n - first_deviate);
    step.RunSumsFrom(z, sums, code);
    use(r, code, sums, step);
  }
}

class FileWork : public BlockWork {
 public:
  FileWork(int n, const CloneRecordText& text, OutputFile& file) : n_(n), text_(text), file_(file) {}
  void Work(const BlockPlan& plan, Slot& slot, Worker& worker) override {
    char* p = slot.text.get();
    CloneRecordText::Index index(plan.first);
    RunRecords(n_, plan, slot, worker, [&](std::int64_t, std::int32_t code, const Real* sums, RecordStep&) {
      p = text_.Record(p, index, code, sums);
      index.Increment();
    });
    slot.text_size = static_cast<std::size_t>(p - slot.text.get());
  }
  bool Take(const BlockPlan&, Slot& slot) override {
    if (!file_.Write(slot.text.get(), slot.text_size, error_)) {
      if (error_.empty()) error_ = "write failed";
      return false;
    }
    return true;
  }
  bool needs_text() const override { return true; }
  const std::string& error() const { return error_; }

 private:
  int n_;
  const CloneRecordText& text_;
  OutputFile& file_;
  std::string error_;
};

class ValuesWork : public BlockWork {
 public:
  ValuesWork(int n, const CloneValueArrays& out) : n_(n), out_(out) {}
  void Work(const BlockPlan& plan, Slot& slot, Worker& worker) override {
    const std::size_t n = static_cast<std::size_t>(n_);
    RunRecords(n_, plan, slot, worker, [&](std::int64_t r, std::int32_t code, const Real* sums, RecordStep& s) {
      const std::size_t at = static_cast<std::size_t>(r);
      out_.codes[at] = code;
      out_.squared_distances[at] = r == 0 ? Real(0) : s.squared_distance();
      std::memcpy(out_.values + at * n, sums, n * sizeof(Real));
    });
  }
  bool Take(const BlockPlan&, Slot&) override { return true; }
  bool needs_text() const override { return false; }

 private:
  int n_;
  CloneValueArrays out_;
};

// The run's blocks through the stages. Calls stop(done_records) on the calling
// thread between blocks; returns kDone, kFailed (Take refused a block) or kStopped.
class Pipeline {
 public:
  Pipeline(int n, const Matrix& L, const Matrix& M, const Real* base, UniformGenerator& uniform, std::int64_t total,
           int threads, BlockWork& work)
      : n_(n), total_(total), blocks_((total + kCloneBlockRecords - 1) / kCloneBlockRecords), work_(work),
        serial_(uniform, n) {
    workers_ = std::clamp(threads, 1, kMaxCloneThreads);
    if (workers_ == 1) workers_ = 0;  // one thread: everything on the calling thread
    // Slots: one per worker at work, three times as many again (up to 48) waiting
    // to be written or drawn ahead, so that a worker the system leaves waiting for
    // a few milliseconds holds up nothing else, and two more for the writer and the
    // serial stage. About 320 KB each at n = 9 (the pairs and the text written).
    const int slots = workers_ == 0 ? 1 : workers_ + std::min(3 * workers_, 48) + 2;
    slots_.resize(static_cast<std::size_t>(std::min<std::int64_t>(slots, std::max<std::int64_t>(blocks_, 1))));
    for (Slot& slot : slots_) {
      slot.pairs.resize(MostPairs(n) * kPolarPairWords);
      if (work.needs_text()) {
        // Pages are touched only as far as the text goes (about 280 bytes a record).
        slot.text.reset(new char[static_cast<std::size_t>(kCloneBlockRecords) * CloneRecordText::kRecordRoom]);
      }
    }
    const int steps = workers_ == 0 ? 1 : workers_;
    for (int k = 0; k < steps; ++k) {
      workers_state_.push_back(std::make_unique<Worker>(n, L, M, base));
    }
  }

  template <typename Stop>
  PipelineEnd Run(Stop stop) {
    if (blocks_ == 0) return PipelineEnd::kDone;
    if (workers_ > 0 && Start()) return RunThreads(stop);
    return RunInline(stop);
  }

  ~Pipeline() { Finish(); }

 private:
  Slot& SlotOf(std::int64_t block) { return slots_[static_cast<std::size_t>(block % Slots())]; }
  std::int64_t Slots() const { return static_cast<std::int64_t>(slots_.size()); }

  // Every stage in turn on the calling thread.
  template <typename Stop>
  PipelineEnd RunInline(Stop stop) {
    Checker check;
    for (std::int64_t b = 0; b < blocks_; ++b) {
      const BlockPlan plan(b, total_, n_);
      Slot& slot = slots_[0];
      serial_.Draw(plan, slot);
      work_.Work(plan, slot, *workers_state_[0]);
      if (!work_.Take(plan, slot)) return PipelineEnd::kFailed;
      if (check.Due(plan.end) && stop(plan.end)) return PipelineEnd::kStopped;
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
        threads_.emplace_back([this, k] { WorkerLoop(*workers_state_[static_cast<std::size_t>(k)]); });
      }
      threads_.emplace_back([this] { SerialLoop(); });
    } catch (const std::system_error&) {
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
      slot.block = b;
      serial_.Draw(BlockPlan(b, total_, n_), slot);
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
      work_.Work(BlockPlan(b, total_, n_), slot, worker);
      bool next_to_write;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        slot.done = true;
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
        // Wakes at least every kCheckInterval to ask whether to stop.
        while (!slot.done) {
          if (done_cv_.wait_for(lock, kCheckInterval, [&] { return slot.done; })) break;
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
      const BlockPlan plan(b, total_, n_);
      if (!work_.Take(plan, slot)) {
        end = PipelineEnd::kFailed;
        break;
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        slot.done = false;
        written_ = b + 1;
      }
      free_cv_.notify_one();
      if (check.Due(plan.end) && stop(plan.end)) end = PipelineEnd::kStopped;
    }
    Finish();
    return end;
  }

  // When the next progress report and stop check are due.
  class Checker {
   public:
    bool Due(std::int64_t records) {
      const Clock::time_point now = Clock::now();
      if (records - last_records_ < kCheckRecords && now - last_time_ < kCheckInterval) return false;
      last_records_ = records;
      last_time_ = now;
      return true;
    }

   private:
    std::int64_t last_records_ = 0;
    Clock::time_point last_time_ = Clock::now();
  };

  const int n_;
  const std::int64_t total_;
  const std::int64_t blocks_;
  BlockWork& work_;
  SerialStage serial_;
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
};

}  // namespace

int DefaultThreadCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int count = 1;
  if (sched_getaffinity(0, sizeof set, &set) == 0) count = CPU_COUNT(&set);
  return std::clamp(count, 1, kMaxCloneThreads);
}

bool ParseThreadCount(std::string_view text, int& threads) {
  if (text.empty() || text.size() > 4) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1) return false;
  threads = std::min(value, kMaxCloneThreads);
  return true;
}

bool ThreadCountFromEnvironment(int& threads, std::string& reason) {
  const char* text = std::getenv("ORBCLONE_THREADS");
  if (text == nullptr || *text == '\0') {
    threads = DefaultThreadCount();
    return true;
  }
  if (!ParseThreadCount(text, threads)) {
    threads = DefaultThreadCount();
    const std::string shown = Printable(text);
    reason = "ORBCLONE_THREADS must be a whole number from 1 to 9999, not '" + shown + "'";
    return false;
  }
  return true;
}

PipelineEnd WriteCloneFileInParallel(const std::string& clone_file_name, std::int32_t clone_count,
                                     const NominalElements& nominal, int n, const Matrix& L, const Matrix& M,
                                     UniformGenerator& uniform, int threads, std::string& error,
                                     CloneProgress* progress) {
  OutputFile file;
  if (!file.Open(clone_file_name, LinkPolicy::kFollowLink, error)) return PipelineEnd::kFailed;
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
  const std::int64_t total = clone_count >= 0 ? std::int64_t{clone_count} + 1 : 0;
  FileWork work(n, text, file);
  PipelineEnd end;
  {
    Pipeline pipeline(n, L, M, base, uniform, total, threads, work);
    end = pipeline.Run([&](std::int64_t written) {
      if (progress == nullptr) return false;
      progress->Records(written, total);
      return progress->StopRequested();
    });
  }  // every thread has ended here: nothing but this thread touches the file
  if (end == PipelineEnd::kFailed) error = work.error();
  if (end != PipelineEnd::kDone) {
    file.Abandon();
    return end;
  }
  if (progress != nullptr) progress->Records(total, total);
  return file.Commit(error) ? PipelineEnd::kDone : PipelineEnd::kFailed;
}

PipelineEnd DrawCloneValues(int n, const Matrix& L, const Matrix& M, const NominalElements& nominal,
                            UniformGenerator& uniform, std::int64_t count, int threads,
                            const CloneValueArrays& out, const CloneStopCheck& stop) {
  const std::int64_t total = count >= 0 ? count + 1 : 0;
  Real base[kMaxVariedParameters];
  NominalInCovarianceOrder(nominal, n, base);
  ValuesWork work(n, out);
  Pipeline pipeline(n, L, M, base, uniform, total, threads, work);
  return pipeline.Run([&](std::int64_t done) { return stop ? stop(done, total) : false; });
}
