// RandomDeviates is the clone runs' form of NormalDeviate::operator()(1): the same
// numbers in the same order and the generator left where the single calls leave
// it, whatever the blocks' sizes and wherever a block starts inside a pair; and
// each deviate split exactly. SplitDeviates, the split of a source that makes its
// deviates as Reals.
#include "stats/deviate_source.h"

#include <limits>
#include <random>
#include <vector>

#include "core/split_real.h"
#include "stats/normal.h"
#include "test_support.h"

namespace {

void ExpectSameState(const UniformGenerator& a, const UniformGenerator& b) {
  EXPECT_EQ(a.seeded(), b.seeded());
  EXPECT_EQ(a.newest(), b.newest());
  EXPECT_EQ(a.previous(), b.previous());
  EXPECT_EQ(a.held(), b.held());
  EXPECT_EQ(a.last_slot(), b.last_slot());
  for (int slot = 1; slot <= UniformGenerator::kTableSize; ++slot) ASSERT_EQ(a.slot(slot), b.slot(slot)) << slot;
}

// Blocks of 1 to 40 records (and now and then 1500, more than a pipeline block),
// from the first record of the run (the seeding) on, for odd n (a pair cut by a
// block's edge, its saved deviate the next block's first) and even n; the blocks
// prepared two ahead of their deviates in a ring of three, as the pipeline's
// serial stage runs ahead of its workers. Guards: a pair drawn twice or lost at an
// edge, the first and saved deviates swapped, deviates that depend on the source's
// state instead of the prepared block, a split that loses bits or is not the
// double nearest, writes beyond RoomFor, a generator left elsewhere.
TEST(RandomDeviates, SameAsSingleCalls) {
  struct Case {
    TimeOfDay clock;
    int n;
  };
  const Case cases[] = {{{12, 0, 0, 0}, 7}, {{0, 0, 0, 0}, 9}, {{23, 59, 59, 999}, 6}, {{6, 7, 8, 9}, 8}, {{6, 7, 8, 9}, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "n = " << c.n);
    FixedClock clock(c.clock), twin_clock(c.clock);
    UniformGenerator uniform(clock), twin_uniform(twin_clock);
    NormalDeviate twin(twin_uniform);
    RandomDeviates source(uniform, c.n);
    std::mt19937 rng(5);
    constexpr int kRing = 3;
    std::vector<std::unique_ptr<PreparedBlock>> ring;
    for (int k = 0; k < kRing; ++k) ring.push_back(source.MakePrepared(1500));
    std::vector<RecordBlock> blocks;
    std::int64_t end = 0;
    for (int b = 0; b < 6000; ++b) {
      const std::int64_t size = b % 997 == 500 ? 1500 : 1 + static_cast<std::int64_t>(rng() % 40);
      blocks.push_back({end, end + size});
      end += size;
    }
    std::vector<double> room;
    for (std::size_t b = 0; b < blocks.size() + 2; ++b) {
      if (b < blocks.size()) source.Prepare(blocks[b], ring[b % kRing].get());
      if (b < 2) continue;
      const RecordBlock& block = blocks[b - 2];
      const std::size_t size = source.RoomFor(block.end - block.first);
      room.assign(size + 8, -7.0);
      const double* z = source.Deviates(block, ring[(b - 2) % kRing].get(), room.data());
      const std::size_t count = static_cast<std::size_t>(c.n) * static_cast<std::size_t>(block.clones());
      ASSERT_GE(z, room.data());
      ASSERT_LE(z + 2 * count, room.data() + size);
      for (std::size_t g = 0; g < count; ++g) {
        const Real deviate = JoinReal(z[2 * g], z[2 * g + 1]);
        ASSERT_TRUE(SameBits(deviate, twin(1))) << "block " << b - 2 << " deviate " << g;
        ASSERT_EQ(z[2 * g], static_cast<double>(deviate));
      }
      for (std::size_t k = size; k < room.size(); ++k) ASSERT_EQ(room[k], -7.0) << "nothing past RoomFor";
    }
    // Both have drawn the pairs of every deviate of the run, and not one more.
    ExpectSameState(uniform, twin_uniform);
  }
}

// A block that starts at record 0 starts a run again: the pair carried from the run
// before is dropped, and the deviates go on from the generator as those of a
// fresh NormalDeviate on it (and record 0 alone draws nothing).
TEST(RandomDeviates, RunStartsAgainAtRecordZero) {
  FixedClock clock({8, 30, 15, 250}), twin_clock({8, 30, 15, 250});
  UniformGenerator uniform(clock), twin_uniform(twin_clock);
  RandomDeviates source(uniform, 7);
  const std::unique_ptr<PreparedBlock> prepared = source.MakePrepared(8);
  std::vector<double> room(source.RoomFor(8));
  source.Prepare({0, 1}, prepared.get());
  source.Deviates({0, 1}, prepared.get(), room.data());
  EXPECT_EQ(uniform.seeded(), 0) << "record 0 draws nothing";
  {
    NormalDeviate first_run(twin_uniform);
    for (const RecordBlock block : {RecordBlock{1, 5}, RecordBlock{5, 8}}) {  // 49 deviates: a pair cut in two
      source.Prepare(block, prepared.get());
      const double* z = source.Deviates(block, prepared.get(), room.data());
      for (std::size_t g = 0; g < 7 * static_cast<std::size_t>(block.clones()); ++g) {
        ASSERT_TRUE(SameBits(JoinReal(z[2 * g], z[2 * g + 1]), first_run(1)));
      }
    }
    ASSERT_TRUE(first_run.has_saved_deviate());  // which the next run must not take
  }
  NormalDeviate second_run(twin_uniform);
  const RecordBlock again{0, 4};
  source.Prepare(again, prepared.get());
  const double* z = source.Deviates(again, prepared.get(), room.data());
  for (std::size_t g = 0; g < 21; ++g) ASSERT_TRUE(SameBits(JoinReal(z[2 * g], z[2 * g + 1]), second_run(1))) << g;
  ExpectSameState(uniform, twin_uniform);
}

// SplitDeviates: each value back bit for bit from its two doubles, the first the
// double nearest it, over the range the split holds (zero, 1e-288 to 1e308); -0
// comes back as +0 (z = -0 and +0 give the same offsets, 0 + z·L).
TEST(SplitDeviates, ExactOverTheRange) {
  std::vector<Real> z = {0, 1, -1, 0.1L, -2.5L, 1e-288L, -1e-288L, 1e308L, 3.0L / 7, -0.0L};
  std::mt19937_64 rng(4);
  for (int k = 0; k < 20000; ++k) {
    const Real mantissa = 1 + static_cast<Real>(rng() >> 11) * 0x1p-53L + static_cast<Real>(rng() >> 53) * 0x1p-64L;
    const int exponent = static_cast<int>(rng() % 2000) - 956;  // 2^-956 ~ 1e-288 .. 2^1043 (beyond: skipped)
    if (exponent > 1022) continue;
    z.push_back((rng() & 1 ? -1 : 1) * ldexpl(mantissa, exponent));
  }
  std::vector<double> split(2 * z.size(), -7.0);
  SplitDeviates(z.data(), z.size(), split.data());
  for (std::size_t k = 0; k < z.size(); ++k) {
    const Real back = JoinReal(split[2 * k], split[2 * k + 1]);
    const Real expected = z[k] == 0 ? Real(0) : z[k];
    ASSERT_TRUE(SameBits(back, expected)) << k;
    ASSERT_EQ(split[2 * k], static_cast<double>(z[k])) << k;
  }
}

}  // namespace
