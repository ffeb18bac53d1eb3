#include "stats/seed_readings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "stats/uniform.h"

namespace {

std::uint32_t WordAt(std::int32_t millisecond) {
  return UniformGenerator::ClockSeedWord(ReadingOfMillisecond(millisecond));
}

// Every millisecond of the day: the seed words never decrease, there are
// kDistinctSeedsPerDay of them in the runs of consecutive readings the header
// states, and the rest of the seeding gives each its own first value of the
// recursion (were two the same, their readings would draw the same clones and
// DistinctSeedReadings would hand out a repeated seed).
TEST(SeedReadings, EveryWordOfTheDayIsItsOwnSeed) {
  struct Segment {
    std::int32_t end;  // the first millisecond after the segment
    int longest_run;   // the most consecutive readings of one word in it
  };
  // The spacing of single precision doubles at 2^14, 2^15 and 2^16 seconds.
  const Segment segments[] = {{16384000, 1}, {32768000, 2}, {65536000, 4}, {kMillisecondsPerDay, 8}};
  std::vector<std::uint32_t> first_values;
  first_values.reserve(kDistinctSeedsPerDay);
  std::uint32_t last_word = 0;
  int run = 0;
  std::size_t segment = 0;
  int longest = 0;
  for (std::int32_t ms = 0; ms < kMillisecondsPerDay; ++ms) {
    if (ms == segments[segment].end) {
      EXPECT_EQ(longest, segments[segment].longest_run) << "segment " << segment;
      ++segment;
      longest = 0;
    }
    const std::uint32_t word = WordAt(ms);
    if (ms > 0 && word == last_word) {
      longest = std::max(longest, ++run);
      continue;
    }
    ASSERT_TRUE(ms == 0 || word > last_word) << ms;
    run = 1;
    longest = std::max(longest, run);
    last_word = word;
    const std::int64_t first = UniformGenerator::FirstValue(UniformGenerator::SeedLcgStep(word));
    ASSERT_TRUE(first > 0 && first < UniformGenerator::kModulus) << ms;
    first_values.push_back(static_cast<std::uint32_t>(first));
  }
  EXPECT_EQ(longest, segments[segment].longest_run) << "segment " << segment;
  ASSERT_EQ(first_values.size(), static_cast<std::size_t>(kDistinctSeedsPerDay));
  EXPECT_EQ(WordAt(kMillisecondsPerDay - 3), WordAt(kMillisecondsPerDay - 1));  // 86400 s itself
  EXPECT_NE(WordAt(kMillisecondsPerDay - 4), WordAt(kMillisecondsPerDay - 3));
  std::sort(first_values.begin(), first_values.end());
  EXPECT_EQ(std::adjacent_find(first_values.begin(), first_values.end()), first_values.end());
}

// Short walks, the readings worked out from the seconds in single precision by
// hand (numpy): one seed per millisecond early in the day, runs of 2, 4 and 8
// readings later, a start inside a run, and the walk on from 00:00:00.000 after
// 23:59:59.999 (23:59:59.997 to .999 are all 86400 s).
TEST(SeedReadings, ShortWalks) {
  struct Case {
    std::int32_t start;
    std::vector<std::int32_t> expected;
  };
  const Case cases[] = {
      {0, {0, 1, 2}},
      {18000000, {18000000, 18000001, 18000003, 18000005, 18000007, 18000009}},  // 05:00:00.000
      {43200000, {43200000, 43200002, 43200006, 43200010, 43200014}},            // 12:00:00.000
      {72000001, {72000001, 72000004, 72000012, 72000020, 72000028}},            // 20:00:00.001
      {86399990, {86399990, 86399997, 0, 1, 2}},                                 // 23:59:59.990
      {86399998, {86399998, 0, 1}},                                              // 23:59:59.998
      {43200000, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    std::vector<std::int32_t> out(c.expected.size() + 1, -7);
    ASSERT_EQ(DistinctSeedReadings(c.start, static_cast<std::int32_t>(c.expected.size()), out.data()), 0);
    EXPECT_EQ(std::vector<std::int32_t>(out.begin(), out.end() - 1), c.expected);
    EXPECT_EQ(out.back(), -7);  // nothing written past count
  }
}

// A start outside the day or a count outside 0 to kDistinctSeedsPerDay is refused
// with nothing written.
TEST(SeedReadings, RefusesWhatTheDayDoesNotHold) {
  struct Case {
    std::int32_t start;
    std::int32_t count;
  };
  const Case cases[] = {{-1, 1}, {kMillisecondsPerDay, 1}, {0, -1}, {0, kDistinctSeedsPerDay + 1}};
  for (const Case& c : cases) {
    std::int32_t out = -7;
    EXPECT_EQ(DistinctSeedReadings(c.start, c.count, &out), -1) << c.start << " " << c.count;
    EXPECT_EQ(out, -7);
  }
}

// The whole day from a start inside a run of readings after 18:12:16: every word
// once (rising from start's to the day's last, then from 00:00:00.000 to the one
// below start's, each by its first reading); any shorter count is the beginning of
// it.
TEST(SeedReadings, AWholeDayFromAnyStart) {
  const std::int32_t start = 72000001;  // 20:00:00.001, the second reading of its word
  std::vector<std::int32_t> day(kDistinctSeedsPerDay);
  ASSERT_EQ(DistinctSeedReadings(start, kDistinctSeedsPerDay, day.data()), 0);
  const auto wrap = std::find(day.begin(), day.end(), 0);
  ASSERT_NE(wrap, day.end());
  auto rising = [](auto begin, auto end) {
    for (auto it = begin; it + 1 < end; ++it) {
      if (!(*it < it[1] && WordAt(*it) < WordAt(it[1]))) return false;
    }
    return true;
  };
  EXPECT_TRUE(rising(day.begin(), wrap));
  EXPECT_TRUE(rising(wrap, day.end()));
  EXPECT_EQ(wrap[-1], 86399997);
  // Start's word is 71999.997 to 72000.003 s; the one below it, the last given,
  // 71999.989 to .996, given by its first reading.
  EXPECT_EQ(day.back(), 71999989);
  EXPECT_EQ(WordAt(71999996), WordAt(day.back()));
  EXPECT_EQ(WordAt(71999997), WordAt(start));
  EXPECT_LT(WordAt(day.back() - 1), WordAt(day.back()));
  std::vector<std::int32_t> part(1000);
  ASSERT_EQ(DistinctSeedReadings(start, 1000, part.data()), 0);
  EXPECT_TRUE(std::equal(part.begin(), part.end(), day.begin()));
}

// The reading of a millisecond and back, at the ends and across every unit.
TEST(SeedReadings, MillisecondsAndReadings) {
  struct Case {
    std::int32_t millisecond;
    TimeOfDay reading;
  };
  const Case cases[] = {{0, {0, 0, 0, 0}}, {86399999, {23, 59, 59, 999}}, {45296789, {12, 34, 56, 789}}};
  for (const Case& c : cases) {
    const TimeOfDay r = ReadingOfMillisecond(c.millisecond);
    EXPECT_EQ(r.hours, c.reading.hours);
    EXPECT_EQ(r.minutes, c.reading.minutes);
    EXPECT_EQ(r.seconds, c.reading.seconds);
    EXPECT_EQ(r.milliseconds, c.reading.milliseconds);
    EXPECT_EQ(MillisecondOfReading(c.reading), c.millisecond);
  }
}

}  // namespace
