#include "stats/uniform.h"

#include <bit>
#include <random>
#include <vector>

#include "support/settable_clock.h"
#include "test_support.h"

namespace {

constexpr Real kModulus = 2147483647;

// The worked example: the reading 12:00:00.000.
TEST(UniformGenerator, WorkedExampleAtNoon) {
  EXPECT_EQ(UniformGenerator::ClockSeedWord({12, 0, 0, 0}), 0x4728C000u);
  EXPECT_EQ(UniformGenerator::SeedLcgStep(0x4728C000u), 0x66CBC001u);
  EXPECT_EQ(0x66CBC001u >> 1, 862314496u);
  EXPECT_EQ(UniformGenerator::ScaleSeed(862314496u), 862314496);

  SettableClock clock({12, 0, 0, 0});
  UniformGenerator g(clock);
  EXPECT_EQ(g.seeded(), 0);
  const Real first = g.Draw(0);
  EXPECT_EQ(g.seeded(), 1);
  EXPECT_EQ(clock.reads, 1);
  EXPECT_EQ(g.seed_word(), 0x4728C000u);
  EXPECT_EQ(g.stepped_word(), 0x66CBC001u);
  EXPECT_EQ(g.slot(1), 1351656865);
  EXPECT_EQ(g.slot(2), 331238430);
  // The first draw advanced the recursion once, so the value before the newest is
  // the 98th value of the seeding: the held value after the filling.
  EXPECT_EQ(g.previous(), 877019463);

  struct Draw {
    int slot;
    std::int32_t held;
  };
  // Each draw's slot comes from the value handed out by the draw before.
  const Draw draws[] = {{40, 860712440}, {39, 1619869348}, {74, 16000774}, {1, 1351656865}};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const Real u = k == 0 ? first : g.Draw(0);
    EXPECT_EQ(g.last_slot(), draws[k].slot);
    EXPECT_EQ(g.held(), draws[k].held);
    EXPECT_TRUE(SameBits(u, static_cast<Real>(draws[k].held) / kModulus));
  }
  EXPECT_EQ(clock.reads, 1);  // later draws do not seed
}

// The seed word goes from the 32-bit millisecond sum through a Real division to
// single precision.
TEST(UniformGenerator, ClockSeedWord) {
  struct Case {
    TimeOfDay reading;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, 0u},
      {{0, 0, 0, 1}, std::bit_cast<std::uint32_t>(0.001f)},
      {{0, 0, 1, 500}, std::bit_cast<std::uint32_t>(1.5f)},
      {{23, 59, 59, 999}, std::bit_cast<std::uint32_t>(86400.0f)},  // rounds up to the next day
      // 86399.996 lies nearer 86399.9921875 than 86400; a single-precision division,
      // of the sum already rounded to 86400000, gives 86400.
      {{23, 59, 59, 996}, std::bit_cast<std::uint32_t>(86399.9921875f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reading.hours * 3600000 + c.reading.minutes * 60000 + c.reading.seconds * 1000 +
                 c.reading.milliseconds);
    EXPECT_EQ(UniformGenerator::ClockSeedWord(c.reading), c.expected);
  }
}

// 2147483647·k / 2^31 rounded to nearest, ties to even: k up to 2^30 stays, above it
// loses one.
TEST(UniformGenerator, ScaleSeedRounding) {
  struct Case {
    std::uint32_t k;
    std::int64_t expected;
  };
  const Case cases[] = {
      {0, 0},
      {1, 1},
      {(1u << 30) - 1, (1 << 30) - 1},
      {1u << 30, 1 << 30},  // the one exact tie: 2^30 - 1/2 goes to the even 2^30
      {(1u << 30) + 1, 1 << 30},
      {0x7FFFFFFFu, 0x7FFFFFFE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.k);
    EXPECT_EQ(UniformGenerator::ScaleSeed(c.k), c.expected);
  }
}

// Midnight would seed both recursion values with 0 and give only zeros; the
// generator takes 1 as the newest value instead, so the table fills with the
// recursion from (1, 0).
TEST(UniformGenerator, MidnightDoesNotStallTheRecursion) {
  SettableClock clock({0, 0, 0, 0});
  UniformGenerator g(clock);
  g.Draw(0);
  EXPECT_EQ(g.seed_word(), 0u);
  EXPECT_EQ(g.stepped_word(), 1u);
  EXPECT_EQ(g.slot(1), 271828183);   // 271828183·1 + 314159269·0
  EXPECT_EQ(g.slot(2), 2043323227);  // (271828183·271828183 + 314159269·1) mod m
  int nonzero = 0;
  for (int k = 0; k < 100; ++k) nonzero += g.Draw(0) > 0;
  EXPECT_GT(nonzero, 90);
}

// A negative request seeds again from a fresh reading, even when seeded; the state
// is then the same as a new generator's at that reading.
TEST(UniformGenerator, NegativeRequestReseeds) {
  SettableClock clock({12, 0, 0, 0});
  UniformGenerator g(clock);
  for (int k = 0; k < 5; ++k) g.Draw(0);
  clock.reading = {8, 15, 30, 250};
  const Real u = g.Draw(-1);
  EXPECT_EQ(clock.reads, 2);

  SettableClock fresh_clock({8, 15, 30, 250});
  UniformGenerator fresh(fresh_clock);
  EXPECT_TRUE(SameBits(u, fresh.Draw(0)));
  EXPECT_EQ(g.newest(), fresh.newest());
  EXPECT_EQ(g.previous(), fresh.previous());
  EXPECT_EQ(g.held(), fresh.held());
  for (int slot = 1; slot <= 97; ++slot) EXPECT_EQ(g.slot(slot), fresh.slot(slot)) << slot;

  g.Draw(5);  // a positive request only draws
  EXPECT_EQ(clock.reads, 2);
}
}  // namespace

namespace {

// The slot a held value picks, by one multiplication, against the division that
// defines it: at every held value where floor(97 held / (2^31 - 1)) steps up and
// the one below it (where a scale one unit too small or too large would show),
// the ends, and seeded random values.
TEST(UniformGenerator, SlotIndexIsTheQuotient) {
  constexpr std::int64_t m = UniformGenerator::kModulus;
  auto quotient = [](std::int64_t held) { return static_cast<std::size_t>(97 * held / m); };
  std::vector<std::int64_t> rows = {0, 1, m - 2, m - 1};
  for (std::int64_t j = 1; j < 97; ++j) {
    const std::int64_t step = (j * m + 96) / 97;  // the least held with quotient j
    for (std::int64_t near = step - 2; near <= step + 1; ++near) rows.push_back(near);
  }
  std::mt19937 rng(11);
  for (int k = 0; k < 100000; ++k) rows.push_back(static_cast<std::int64_t>(rng() % static_cast<std::uint32_t>(m)));
  for (const std::int64_t held : rows) {
    ASSERT_EQ(UniformGenerator::SlotIndex(static_cast<std::int32_t>(held)), quotient(held)) << held;
  }
}

// DrawsHeld, the batch form the polar method's serial part draws with, seeds on
// first use as Draw(0) does, gives the held values of the same draws (Draw(0)
// returns held / 2147483647) and leaves the same state.
TEST(UniformDraws, SameAsDraw) {
  SettableClock clock({7, 13, 42, 517}), twin_clock({7, 13, 42, 517});
  UniformGenerator uniform(clock), twin(twin_clock);
  std::mt19937 rng(9);
  for (int round = 0; round < 2000; ++round) {
    const int count = 1 + static_cast<int>(rng() % 30);
    uniform.DrawsHeld([&](auto&& draw_held) {
      for (int k = 0; k < count; ++k) {
        const Real u = static_cast<Real>(draw_held()) / static_cast<Real>(UniformGenerator::kModulus);
        ASSERT_TRUE(SameBits(u, twin.Draw(0))) << round << " " << k;
      }
    });
    if (round % 100 == 0) {
      ASSERT_TRUE(SameBits(uniform.Draw(0), twin.Draw(0)));
    }
  }
  EXPECT_EQ(uniform.newest(), twin.newest());
  EXPECT_EQ(uniform.previous(), twin.previous());
  EXPECT_EQ(uniform.held(), twin.held());
  EXPECT_EQ(uniform.last_slot(), twin.last_slot());
  for (int slot = 1; slot <= UniformGenerator::kTableSize; ++slot) ASSERT_EQ(uniform.slot(slot), twin.slot(slot));
  EXPECT_EQ(clock.reads, 1);
  EXPECT_EQ(twin_clock.reads, 1);
}

}  // namespace
