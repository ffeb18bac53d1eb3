// Deviate sources: which standard-normal vectors z the records of a run take, and in
// which order. What a record makes of its z (d = L z, the values, Q, the code, the
// text) is the record step's (record_step.h) and the clone pipeline's business;
// a source only says which z come.
//
// A run has records 0 .. total - 1, taken in blocks of consecutive records. Record 0
// is the nominal orbit and takes no deviates; every record r >= 1 (a clone) takes n.
// A source gives a block's deviates in two steps:
// - Prepare(block, prepared): the part that must follow the run's order (the
//   generator's draws). Called on one thread, for the blocks of the run in record
//   order (each block starting where the one before ended), once each.
// - Deviates(block, prepared, room): the rest, after the block's Prepare, on any
//   thread, for different blocks at the same time; it changes nothing but `room`.
//   Returns where the block's clones' deviates stand: n for each clone in record
//   order, each deviate split into two doubles whose sum is the deviate exactly,
//   (high, low) side by side: deviate k (0-based) of clone r stands at
//   result[2 (n (r - c) + k)] and result[2 (n (r - c) + k) + 1], c being the
//   block's first clone. The result lies in `room` (RoomFor(records) doubles) or in
//   memory of the source's own that lives as long as the source.
// What Prepare leaves for Deviates is kept in a PreparedBlock, made by the source
// (MakePrepared) once for each block the caller keeps in flight, and reused from
// block to block. A source that needs no serial part makes none (nullptr) and
// leaves Prepare empty.
//
// The form of the deviates (form()): split doubles, as above (kSplitDoubles, the
// default: Deviates), or whole Reals (kReals: RealDeviates, deviate k of clone r at
// result[n (r - c) + k], in `room` (RealRoomFor(records) Reals) or in the source's
// own memory). The split is exact only for zero and magnitudes from about 1e-288
// to 1e308 (split_real.h): the generator's deviates always lie there, but the
// deviates of a deterministic scheme are products of its parameters (sigma_k u(j),
// s) that may lie anywhere in the range of Real. A source of the Real form hands
// every value exactly, at the cost of one 10-byte load a deviate instead of two
// 8-byte ones. A source overrides the one of the two that its form names; the
// other is never called.
//
// The sources here are pure and single-threaded: the threads belong to the caller
// (run/clone_pipeline.h), which keeps to the rules above.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/real.h"
#include "stats/uniform.h"

// The records first .. end - 1 of a run (first >= 0, end >= first).
struct RecordBlock {
  std::int64_t first = 0;
  std::int64_t end = 0;
  // The block's first clone (record 0 is none), and its count of clones.
  std::int64_t first_clone() const { return first > 0 ? first : 1; }
  std::int64_t clones() const { return end > first_clone() ? end - first_clone() : 0; }
};

// What a source's Prepare leaves for its Deviates, of the source's own kind.
class PreparedBlock {
 public:
  virtual ~PreparedBlock() = default;
};

// How a source hands its deviates (see above).
enum class DeviateForm {
  kSplitDoubles,  // Deviates: (high, low) doubles, exact within the split's range
  kReals,         // RealDeviates: one Real each, exact for every value
};

class DeviateSource {
 public:
  virtual ~DeviateSource() = default;

  // n, the deviates of each clone (the parameter count).
  int parameter_count() const { return n_; }

  // The memory for one block of at most `records` records between Prepare and
  // Deviates, or nullptr when the source needs none.
  virtual std::unique_ptr<PreparedBlock> MakePrepared(std::int64_t records) const;
  // The serial part of a block (see above). `prepared` is what MakePrepared gave.
  virtual void Prepare(const RecordBlock& block, PreparedBlock* prepared);
  // The doubles Deviates may write to `room` for a block of at most `records`
  // records: 2 n per clone here; more for a source that writes more.
  virtual std::size_t RoomFor(std::int64_t records) const;
  // The deviates of the block's clones (see above), for kSplitDoubles.
  virtual const double* Deviates(const RecordBlock& block, const PreparedBlock* prepared, double* room) const;

  // The form of the deviates; kSplitDoubles unless a source says otherwise.
  virtual DeviateForm form() const { return DeviateForm::kSplitDoubles; }
  // For kReals: the Reals RealDeviates may write to `room` for a block of at most
  // `records` records (n per clone here), and the deviates of the block's clones.
  virtual std::size_t RealRoomFor(std::int64_t records) const;
  virtual const Real* RealDeviates(const RecordBlock& block, const PreparedBlock* prepared, Real* room) const;

 protected:
  explicit DeviateSource(int n) : n_(n) {}

 private:
  int n_;
};

// SplitDeviates: z[0 .. count - 1] into the form of Deviates, out[2 k] and
// out[2 k + 1] the double nearest z[k] and the rest (SplitReal). Exact, so that a
// record step reads z[k] back bit for bit, for zero and for every magnitude from
// about 1e-288 to 1e308 (split_real.h); for a source that makes its deviates as
// Reals.
void SplitDeviates(const Real* z, std::size_t count, double* out);

// RandomDeviates: the deviates of the system's generator, as NormalDeviate (the
// polar method, normal.h) on `uniform` would hand them out from the generator's
// present state on: clone r (r >= 1) takes calls n (r - 1) + 1 to n r. Prepare
// draws the block's accepted pairs (DrawPolarPairs: the generator's draws and the
// acceptance); Deviates makes their deviates (PolarPairsToDeviates). A pair whose
// two deviates go to the last clone of one block and the first of the next is
// drawn once, by the first block's Prepare, and kept for the next. A block that
// starts at record 0 starts a run: a pair kept from an earlier run is dropped, and
// the generator goes on from where it stands, as for a fresh NormalDeviate. The
// generator is kept by reference and must outlive the source; nothing else may
// draw from it during a run. tests/stats/deviate_source_test.cpp compares every deviate with
// the calls of NormalDeviate, bit for bit, for blocks of every shape.
class RandomDeviates : public DeviateSource {
 public:
  RandomDeviates(UniformGenerator& uniform, int n) : DeviateSource(n), uniform_(uniform) {}

  std::unique_ptr<PreparedBlock> MakePrepared(std::int64_t records) const override;
  void Prepare(const RecordBlock& block, PreparedBlock* prepared) override;
  std::size_t RoomFor(std::int64_t records) const override;
  const double* Deviates(const RecordBlock& block, const PreparedBlock* prepared, double* room) const override;

 private:
  // The block's deviates and pairs in the run's streams: its clones take deviates
  // first_deviate .. (end - 1) n - 1 (counted from 0), deviate g coming from pair
  // g / 2, so the pairs first_pair .. end_pair - 1.
  struct PairRange {
    std::int64_t first_deviate = 0;
    std::int64_t first_pair = 0;
    std::int64_t end_pair = 0;
  };
  PairRange RangeOf(const RecordBlock& block) const;
  // The most pairs a block of `records` records holds.
  std::size_t MostPairs(std::int64_t records) const;

  UniformGenerator& uniform_;
  std::int64_t drawn_ = 0;  // pairs drawn so far
  std::int32_t carry_[2] = {};  // the last pair drawn
};
