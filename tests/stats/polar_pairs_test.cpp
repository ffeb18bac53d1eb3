// DrawPolarPairs and PolarPairsToDeviates are the polar method cut in two for the
// clone pipeline: the serial draws and decisions (in the generator's integers),
// then the arithmetic of each pair on its own. Together, in chunks of any size,
// they must give the deviates of operator()(1) bit for bit, in call order, and
// leave the generator where the single calls leave it.
#include <cmath>
#include <random>
#include <vector>

#include "core/split_real.h"
#include "stats/normal.h"
#include "test_support.h"

namespace {

// Clock readings (the seeding of a zero word included) and chunk sizes from one
// pair to more than a block holds. Guards: a draw skipped or repeated at a chunk's
// edge, the first and saved deviates swapped, w, rsq or fac computed in another
// order or precision, an attempt kept that the single calls reject or the other
// way round, a split that loses bits.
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
    std::vector<std::int32_t> pairs;
    std::vector<double> deviates;
    long taken = 0;
    while (taken < 400000) {
      const int count = 1 + static_cast<int>(rng() % static_cast<unsigned>(c.most_pairs_per_chunk));
      pairs.assign(static_cast<std::size_t>(count) * kPolarPairWords, -7);
      deviates.assign(static_cast<std::size_t>(count) * 4, -7.0);
      DrawPolarPairs(uniform, pairs.data(), count);
      PolarPairsToDeviates(pairs.data(), count, deviates.data());
      for (int g = 0; g < 2 * count; ++g, ++taken) {
        const std::size_t at = 2 * static_cast<std::size_t>(g);
        ASSERT_TRUE(SameBits(JoinReal(deviates[at], deviates[at + 1]), twin(1))) << "deviate " << taken;
      }
    }
    EXPECT_EQ(uniform.newest(), twin_uniform.newest());
    EXPECT_EQ(uniform.previous(), twin_uniform.previous());
    EXPECT_EQ(uniform.held(), twin_uniform.held());
    EXPECT_EQ(uniform.last_slot(), twin_uniform.last_slot());
    for (int slot = 1; slot <= UniformGenerator::kTableSize; ++slot) ASSERT_EQ(uniform.slot(slot), twin_uniform.slot(slot));
  }
}

// The serial part alone decides: the same pairs whatever the chunks, and the
// arithmetic of a pair does not depend on where or when it is done.
TEST(PolarPairs, ArithmeticDependsOnThePairAlone) {
  FixedClock clock({8, 30, 15, 250}), twin_clock({8, 30, 15, 250});
  UniformGenerator uniform(clock), twin_uniform(twin_clock);
  std::vector<std::int32_t> all(2000 * kPolarPairWords), chunks(2000 * kPolarPairWords);
  DrawPolarPairs(uniform, all.data(), 2000);
  for (int from = 0; from < 2000; from += 250) {
    DrawPolarPairs(twin_uniform, chunks.data() + static_cast<std::size_t>(from) * kPolarPairWords, 250);
  }
  ASSERT_EQ(all, chunks);
  std::vector<double> at_once(2000 * 4), one_by_one(2000 * 4);
  PolarPairsToDeviates(all.data(), 2000, at_once.data());
  for (int p = 1999; p >= 0; --p) {  // backwards, one pair at a time
    PolarPairsToDeviates(chunks.data() + static_cast<std::size_t>(p) * kPolarPairWords, 1,
                         one_by_one.data() + 4 * static_cast<std::size_t>(p));
  }
  EXPECT_EQ(at_once, one_by_one);
}

// PolarAccepts decides in integers what rsq = w1 w1 + w2 w2 < 1 decides in
// Reals, and computes rsq where the two could differ (X within 128 of m^2). Pairs
// next to the unit circle, the ends of the range (a zero draw makes w = -1) and
// random pairs. For the pairs nearest the circle, rsq is also checked to lie
// within 2^-60 of X / m^2: the bound from which the margin of 128 follows (four
// units of X). Guards: a margin too narrow for the rounding of rsq, an overflow
// of the squares, the zero draw accepted.
TEST(PolarPairs, AcceptanceAsInReals) {
  constexpr std::int64_t m = UniformGenerator::kModulus;
  const auto rsq_of = [](std::int32_t h1, std::int32_t h2) {
    const Real w1 = 2 * (static_cast<Real>(h1) / static_cast<Real>(m)) - 1;
    const Real w2 = 2 * (static_cast<Real>(h2) / static_cast<Real>(m)) - 1;
    return w1 * w1 + w2 * w2;
  };
  std::vector<std::pair<std::int32_t, std::int32_t>> pairs = {
      {0, 0}, {0, 1073741823}, {0, 1073741824}, {1073741823, 0}, {2147483646, 2147483646},
      {1073741823, 1073741823}, {1073741824, 1073741824}, {1, 1073741824}, {2147483646, 1073741824}};
  // Near the circle: for each h1, the h2 around the root of (2 h1 - m)^2 + (2 h2 - m)^2 = m^2.
  std::mt19937_64 rng(3);
  const Real m_squared = static_cast<Real>(m) * static_cast<Real>(m);  // exact: 62 bits
  int near = 0;
  Real worst = 0;
  for (int k = 0; k < 300000; ++k) {
    const std::int64_t h1 = static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(m));
    const std::int64_t d1 = 2 * h1 - m;
    const Real rest = m_squared - static_cast<Real>(d1) * static_cast<Real>(d1);
    const std::int64_t root = static_cast<std::int64_t>(std::llround((sqrtl(rest) + m) / 2));
    for (std::int64_t h2 = root - 2; h2 <= root + 2; ++h2) {
      if (h2 < 0 || h2 >= m) continue;
      pairs.emplace_back(static_cast<std::int32_t>(h1), static_cast<std::int32_t>(h2));
      const std::int64_t d2 = 2 * h2 - m;
      const __int128 x = static_cast<__int128>(d1) * d1 + static_cast<__int128>(d2) * d2;
      const __int128 off = x - static_cast<__int128>(m) * m;
      if (off > -(1 << 24) && off < (1 << 24)) {
        ++near;
        // X / m^2 as 1 + off / m^2, each step rounded far below 2^-60.
        const Real exact = 1 + static_cast<Real>(static_cast<std::int64_t>(off)) / m_squared;
        const Real error = fabsl(rsq_of(static_cast<std::int32_t>(h1), static_cast<std::int32_t>(h2)) - exact);
        if (error > worst) worst = error;
      }
    }
    pairs.emplace_back(static_cast<std::int32_t>(rng() % static_cast<std::uint64_t>(m)),
                       static_cast<std::int32_t>(rng() % static_cast<std::uint64_t>(m)));
  }
  EXPECT_GT(near, 100) << "pairs within 2^24 of the circle";
  EXPECT_LT(worst, 0x1p-60L) << "the rounding of rsq, which the margin must exceed";
  long different = 0;
  for (const auto& [h1, h2] : pairs) {
    const Real rsq = rsq_of(h1, h2);
    different += PolarAccepts(h1, h2) != (rsq > 0 && rsq < 1);
  }
  EXPECT_EQ(different, 0);
}

}  // namespace
