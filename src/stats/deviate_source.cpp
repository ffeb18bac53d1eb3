#include "stats/deviate_source.h"

#include <cstring>

#include "core/split_real.h"
#include "stats/normal.h"

std::unique_ptr<PreparedBlock> DeviateSource::MakePrepared(std::int64_t) const { return nullptr; }

void DeviateSource::Prepare(const RecordBlock&, PreparedBlock*) {}

std::size_t DeviateSource::RoomFor(std::int64_t records) const {
  const std::size_t n = n_ > 0 ? static_cast<std::size_t>(n_) : 0;
  return 2 * n * static_cast<std::size_t>(records > 0 ? records : 0);
}

// A source overrides the one its form names; the other is never called.
const double* DeviateSource::Deviates(const RecordBlock&, const PreparedBlock*, double* room) const { return room; }

std::size_t DeviateSource::RealRoomFor(std::int64_t records) const {
  return DeviateSource::RoomFor(records) / 2;  // n per clone
}

const Real* DeviateSource::RealDeviates(const RecordBlock&, const PreparedBlock*, Real* room) const { return room; }

void SplitDeviates(const Real* z, std::size_t count, double* out) {
  for (std::size_t k = 0; k < count; ++k) SplitReal(z[k], out[2 * k], out[2 * k + 1]);
}

namespace {

static_assert(kPolarPairWords == 2, "a pair is two held values");

// The accepted pairs of one block, kPolarPairWords held values each.
struct PolarPairs : PreparedBlock {
  explicit PolarPairs(std::size_t pairs) : words(pairs * kPolarPairWords) {}
  std::vector<std::int32_t> words;
};

}  // namespace

RandomDeviates::PairRange RandomDeviates::RangeOf(const RecordBlock& block) const {
  const std::int64_t n = parameter_count();
  PairRange range;
  if (block.clones() > 0 && n > 0) {
    range.first_deviate = (block.first_clone() - 1) * n;
    const std::int64_t end_deviate = (block.end - 1) * n;
    range.first_pair = range.first_deviate / 2;
    range.end_pair = (end_deviate + 1) / 2;
  }
  return range;
}

std::size_t RandomDeviates::MostPairs(std::int64_t records) const {
  const std::size_t n = parameter_count() > 0 ? static_cast<std::size_t>(parameter_count()) : 0;
  // records n deviates, plus a pair cut at each end.
  return static_cast<std::size_t>(records > 0 ? records : 0) * n / 2 + 2;
}

std::unique_ptr<PreparedBlock> RandomDeviates::MakePrepared(std::int64_t records) const {
  return std::make_unique<PolarPairs>(MostPairs(records));
}

std::size_t RandomDeviates::RoomFor(std::int64_t records) const { return 4 * MostPairs(records); }

void RandomDeviates::Prepare(const RecordBlock& block, PreparedBlock* prepared) {
  if (block.first == 0) drawn_ = 0;  // a run (again) from its first record: nothing carried
  const PairRange range = RangeOf(block);
  std::int32_t* const words = static_cast<PolarPairs*>(prepared)->words.data();  // made by MakePrepared
  std::int32_t* out = words;
  std::int64_t from = range.first_pair;
  if (from < range.end_pair && from < drawn_) {  // the pair the last block ended in
    std::memcpy(out, carry_, sizeof carry_);
    out += kPolarPairWords;
    ++from;
  }
  if (from < range.end_pair) {
    DrawPolarPairs(uniform_, out, static_cast<int>(range.end_pair - from));
    const std::int64_t last = range.end_pair - 1 - range.first_pair;
    std::memcpy(carry_, words + static_cast<std::size_t>(last) * kPolarPairWords, sizeof carry_);
    drawn_ = range.end_pair;
  }
}

const double* RandomDeviates::Deviates(const RecordBlock& block, const PreparedBlock* prepared, double* room) const {
  const PairRange range = RangeOf(block);
  const int pairs = static_cast<int>(range.end_pair - range.first_pair);
  if (pairs == 0) return room;  // no clone in the block
  PolarPairsToDeviates(static_cast<const PolarPairs*>(prepared)->words.data(), pairs, room);
  // Deviate g of the run stands at 2 (g - 2 first_pair): the first clone's first
  // deviate is the pair's second one when the block starts in the middle of a pair.
  return room + 2 * (range.first_deviate - 2 * range.first_pair);
}
