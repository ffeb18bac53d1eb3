// NormalDeviate::Fill and UniformGenerator::Draws are the record step's batch
// forms of operator()(1) and Draw(0): the same numbers in the same order and the
// same state afterwards, whatever the count and wherever a saved deviate stands.
#include <random>
#include <vector>

#include "stats/normal.h"
#include "support/settable_clock.h"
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

// Counts from 0 to 40 (a saved deviate before an odd or even count, more pairs
// than one batch holds), mixed with single calls of other standard deviations, from
// the first call of the run (the seeding) on.
TEST(NormalFill, SameAsSingleCalls) {
  for (const TimeOfDay clock_reading : {TimeOfDay{12, 0, 0, 0}, TimeOfDay{0, 0, 0, 0}, TimeOfDay{23, 59, 59, 999}}) {
    FixedClock clock(clock_reading), twin_clock(clock_reading);
    UniformGenerator uniform(clock), twin_uniform(twin_clock);
    NormalDeviate normal(uniform), twin(twin_uniform);
    std::mt19937 rng(5);
    for (int round = 0; round < 3000; ++round) {
      const int count = static_cast<int>(rng() % 41);
      std::vector<Real> filled(static_cast<std::size_t>(count) + 1, -7);
      normal.Fill(filled.data(), count);
      for (int k = 0; k < count; ++k) {
        ASSERT_TRUE(SameBits(filled[static_cast<std::size_t>(k)], twin(1))) << "round " << round << " k " << k;
      }
      EXPECT_TRUE(SameBits(filled[static_cast<std::size_t>(count)], -7)) << "nothing past the count";
      ASSERT_EQ(normal.has_saved_deviate(), twin.has_saved_deviate());
      if (normal.has_saved_deviate()) {
        ASSERT_TRUE(SameBits(normal.saved_deviate(), twin.saved_deviate()));
      }
      if (round % 7 == 0) {  // a single call in between, with a standard deviation not 1
        ASSERT_TRUE(SameBits(normal(0.5L), twin(0.5L)));
      }
      if (round % 500 == 0) ExpectSameState(uniform, twin_uniform);
    }
    ExpectSameState(uniform, twin_uniform);
  }
}

// FillSplit: the same deviates, each the exact sum of its two doubles, and the same
// state; over a long run, so that the largest and smallest deviates (the radii
// nearest 0 and 1) come by as well.
TEST(NormalFill, SplitIsExact) {
  FixedClock clock({6, 7, 8, 9}), twin_clock({6, 7, 8, 9});
  UniformGenerator uniform(clock), twin_uniform(twin_clock);
  NormalDeviate normal(uniform), twin(twin_uniform);
  std::mt19937 rng(8);
  double high[41], low[41];
  for (int round = 0; round < 60000; ++round) {
    const int count = static_cast<int>(rng() % 41);
    normal.FillSplit(high, low, count);
    for (int k = 0; k < count; ++k) {
      const Real sum = static_cast<Real>(high[k]) + static_cast<Real>(low[k]);
      ASSERT_TRUE(SameBits(sum, twin(1))) << "round " << round << " k " << k;
      ASSERT_EQ(high[k], static_cast<double>(sum));
    }
    ASSERT_EQ(normal.has_saved_deviate(), twin.has_saved_deviate());
  }
  ExpectSameState(uniform, twin_uniform);
}

// Draws seeds on first use as Draw(0) does and leaves the same state.
TEST(UniformDraws, SameAsDraw) {
  SettableClock clock({7, 13, 42, 517}), twin_clock({7, 13, 42, 517});
  UniformGenerator uniform(clock), twin(twin_clock);
  std::mt19937 rng(9);
  for (int round = 0; round < 2000; ++round) {
    const int count = 1 + static_cast<int>(rng() % 30);
    uniform.Draws([&](auto&& draw) {
      for (int k = 0; k < count; ++k) ASSERT_TRUE(SameBits(draw(), twin.Draw(0))) << round << " " << k;
    });
    if (round % 100 == 0) {
      ASSERT_TRUE(SameBits(uniform.Draw(0), twin.Draw(0)));
    }
  }
  ExpectSameState(uniform, twin);
  EXPECT_EQ(clock.reads, 1);
  EXPECT_EQ(twin_clock.reads, 1);
}

}  // namespace
