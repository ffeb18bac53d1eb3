// The clone pipeline: a run's clones drawn on every core, with the same values and
// bytes as one thread.
//
// The work of a record splits where the serial chain ends:
// - the serial stage (one thread) draws the uniforms and decides the polar
//   method's acceptance, in the one order of the run (DrawPolarPairs): the
//   accepted pairs of a block of records;
// - the workers (many threads) turn a block's pairs into deviates, offsets, Q and
//   code (PolarPairsToDeviates, RecordStep::RunSumsFrom) and do the block's
//   per-block work: the records' text, or their values into the caller's arrays;
// - the calling thread takes the blocks in record order: sends their text to the
//   file, counts the progress and asks whether to stop.
// A block's memory is one of a fixed ring of slots, reused when its text has been
// written: the memory is bounded by the thread count, never by the clone count.
//
// Every thread runs the same arithmetic on the same operands as the one-thread
// run, so every thread count gives the same bits. Nothing here is called from more
// than one thread at a time; the threads live only inside one call.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/elements.h"
#include "core/real.h"
#include "output/clone_file.h"
#include "stats/uniform.h"

// The most threads a run uses; a larger setting is taken as this many (more would
// only add memory: the serial stage and the writer set the pace long before).
inline constexpr int kMaxCloneThreads = 64;

// Records per block handed from stage to stage.
inline constexpr std::int64_t kCloneBlockRecords = 1024;

// The CPUs this process may run on (sched_getaffinity), at least 1, at most
// kMaxCloneThreads.
int DefaultThreadCount();

// A thread count as typed (--threads N, ORBCLONE_THREADS=N): decimal digits only,
// 1 to 9999; false for anything else. Values above kMaxCloneThreads are accepted
// and used as kMaxCloneThreads.
bool ParseThreadCount(std::string_view text, int& threads);

// The thread count of a run that was not given one: ORBCLONE_THREADS when it is
// set and valid, otherwise DefaultThreadCount(). An invalid ORBCLONE_THREADS gives
// false with a one-line reason (the caller decides whether that is an error).
bool ThreadCountFromEnvironment(int& threads, std::string& reason);

enum class PipelineEnd {
  kDone,     // every record written (or filled in)
  kFailed,   // the clone file could not be written: the reason in `error`
  kStopped,  // the stop check said so
};

// The clone file of a run, as WriteCloneFile writes it, with `threads` threads:
// 1 runs every stage on the calling thread (no thread is started); N > 1 starts N
// workers and the serial stage's thread, and the calling thread writes. The
// deviates are drawn from `uniform`, from its present state on, as a fresh
// NormalDeviate on it would draw them. L, M: the Cholesky factor and the inverse
// of the covariance, n = 6 to 9. The file appears under its name only once
// complete; a failure, a stop and a signal (through the signal cleanups) leave an
// older file untouched and no temporary. progress->Records counts the records in
// the file; StopRequested is asked between blocks.
PipelineEnd WriteCloneFileInParallel(const std::string& clone_file_name, std::int32_t clone_count,
                                     const NominalElements& nominal, int n, const Matrix& L, const Matrix& M,
                                     UniformGenerator& uniform, int threads, std::string& error,
                                     CloneProgress* progress = nullptr);

// Where DrawCloneValues puts records 0..count: every array has room for count + 1
// records; values holds n per record, record by record.
struct CloneValueArrays {
  std::int32_t* codes = nullptr;           // the deviation code of each record
  Real* squared_distances = nullptr;       // Q = d'Md of each record (0 for record 0)
  Real* values = nullptr;                  // nominal + offset, in the covariance's order
};

// Asked on the calling thread between blocks with the records filled in so far (in
// record order: 0 .. done - 1 are complete) and the total; true stops the run.
using CloneStopCheck = std::function<bool(std::int64_t done, std::int64_t total)>;

// The values of records 0..count (none when count < 0) of a run, with the same
// draws and arithmetic as the clone file's: for record k, codes[k], the squared
// distance and values[k n .. k n + n - 1] (e, q, Tp, node, w, i, then A2 (n = 7),
// A1 A2 (n = 8) or A1 A2 A3 (n = 9): the covariance's order), bit for bit the
// values whose text the clone file holds. n = 1 to 9 (below 6 the nominal values
// are e, q, ... up to the n-th). threads as for WriteCloneFileInParallel. The
// stop check (may be empty) runs only on the calling thread; the workers touch
// nothing but the arrays, each record once. Returns kDone, or kStopped when the
// stop check asked (the arrays then hold records 0 .. done - 1 of its last call).
PipelineEnd DrawCloneValues(int n, const Matrix& L, const Matrix& M, const NominalElements& nominal,
                            UniformGenerator& uniform, std::int64_t count, int threads,
                            const CloneValueArrays& out, const CloneStopCheck& stop = {});
