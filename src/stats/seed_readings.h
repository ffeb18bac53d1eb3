// Clock readings whose seeds all differ, for many runs that must each draw clones of
// their own (a script that clones a list of objects, on one process or many).
//
// The generator seeds from a reading's seconds since midnight in single precision,
// the seed word (UniformGenerator::ClockSeedWord); the rest of the seeding (the LCG
// step, its upper 31 bits, the scaling, 1 for 0) keeps the day's seed words apart,
// each its own first value of the recursion, which decides every draw (a test goes
// through every millisecond of the day). So two readings of the day give the same
// clones exactly when their seed words are equal. The word never decreases through
// the day (the seconds grow, and the rounding to single precision keeps their
// order), so the readings of one word are consecutive milliseconds: one before
// 04:33:04.000 (2^14 s), up to 2, 4 and 8 after 2^15, 2^16 and 2^17 s.
//
// DistinctSeedReadings(start, count, out): out[0] = start and each next reading the
// first millisecond after the one before whose seed word differs from it. After
// 23:59:59.999 the walk goes on from 00:00:00.000 (a reading is only a seed, not a
// time), and it ends before it would come back to the word of start: every start
// has the day's kDistinctSeedsPerDay readings to give, all of different seeds, and
// the first k readings of any count are those of count k. Readings are milliseconds
// since midnight, 0 to kMillisecondsPerDay - 1 (no leap second).
// Status: 0; -1 with nothing written for a start outside the day or a count outside
// 0 to kDistinctSeedsPerDay.
#pragma once

#include <cstdint>

#include "core/clock.h"

// The milliseconds of a day, 00:00:00.000 to 23:59:59.999.
constexpr std::int32_t kMillisecondsPerDay = 86400000;
// The distinct seed words of those readings: every millisecond before 04:33:04.000
// (2^14 s: 16384000), then one word per 2^-9 s to 09:06:08 (8388608), per 2^-8 s to
// 18:12:16 (8388608) and per 2^-7 s to 24:00 (2670592, and 86400 s itself, the word
// of 23:59:59.997 to .999). tests/stats/seed_readings_test.cpp counts them.
constexpr std::int32_t kDistinctSeedsPerDay = 35831809;

// The reading of a millisecond of the day, and back.
TimeOfDay ReadingOfMillisecond(std::int32_t millisecond);
std::int32_t MillisecondOfReading(const TimeOfDay& reading);

int DistinctSeedReadings(std::int32_t start, std::int32_t count, std::int32_t* out);
