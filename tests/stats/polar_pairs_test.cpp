// DrawPolarPairs and PolarPairsToDeviates are the polar method cut in two for the
// clone pipeline: the serial draws and decisions, then the arithmetic of each pair
// on its own. Together, in chunks of any size, they must give the deviates of
// operator()(1) bit for bit, in call order, and leave the generator where the
// single calls leave it.
#include <random>
#include <vector>

#include "core/split_real.h"
#include "stats/normal.h"
#include "test_support.h"

namespace {

// Clock readings (the seeding of a zero word included) and chunk sizes from one
// pair to more than a block holds. Guards: a draw skipped or repeated at a chunk's
// edge, the first and saved deviates swapped, rsq or fac computed in another order
// or precision, a split that loses bits.
TEST(PolarPairs, SameDeviatesAsSingleCalls) {
  struct Case {
    TimeOfDay clock;
    int most_pairs_per_chunk;
  };
  const Case cases[] = {
      {{12, 0, 0, 0}, 1}, {{0, 0, 0, 0}, 3}, {{23, 59, 59, 999}, 64}, {{7, 13, 42, 517}, 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "chunks up to " << c.most_pairs_per_chunk);
    FixedClock clock(c.clock), twin_clock(c.clock);
    UniformGenerator uniform(clock), twin_uniform(twin_clock);
    NormalDeviate twin(twin_uniform);
    std::mt19937 rng(11);
    std::vector<double> pairs;
    long deviates = 0;
    while (deviates < 400000) {
      const int count = 1 + static_cast<int>(rng() % static_cast<unsigned>(c.most_pairs_per_chunk));
      pairs.assign(static_cast<std::size_t>(count) * kPolarPairDoubles, -7.0);
      DrawPolarPairs(uniform, pairs.data(), count);
      PolarPairsToDeviates(pairs.data(), count);
      for (int g = 0; g < 2 * count; ++g, ++deviates) {
        const Real z = JoinReal(pairs[2 * static_cast<std::size_t>(g)], pairs[2 * static_cast<std::size_t>(g) + 1]);
        ASSERT_TRUE(SameBits(z, twin(1))) << "deviate " << deviates;
      }
    }
    EXPECT_EQ(uniform.newest(), twin_uniform.newest());
    EXPECT_EQ(uniform.previous(), twin_uniform.previous());
    EXPECT_EQ(uniform.held(), twin_uniform.held());
    for (int slot = 1; slot <= UniformGenerator::kTableSize; ++slot) ASSERT_EQ(uniform.slot(slot), twin_uniform.slot(slot));
  }
}

// The serial part alone decides: the same pairs whether their arithmetic is done
// at once or much later, on a copy, in any order of chunks.
TEST(PolarPairs, ArithmeticDependsOnThePairAlone) {
  FixedClock clock({8, 30, 15, 250}), twin_clock({8, 30, 15, 250});
  UniformGenerator uniform(clock), twin_uniform(twin_clock);
  std::vector<double> all(2000 * kPolarPairDoubles), chunks(2000 * kPolarPairDoubles);
  DrawPolarPairs(uniform, all.data(), 2000);
  for (int from = 0; from < 2000; from += 250) {
    DrawPolarPairs(twin_uniform, chunks.data() + static_cast<std::size_t>(from) * kPolarPairDoubles, 250);
  }
  ASSERT_EQ(all, chunks);
  // Backwards, one pair at a time.
  for (int p = 1999; p >= 0; --p) PolarPairsToDeviates(chunks.data() + static_cast<std::size_t>(p) * kPolarPairDoubles, 1);
  PolarPairsToDeviates(all.data(), 2000);
  EXPECT_EQ(all, chunks);
}

}  // namespace
