#include "stats/seed_readings.h"

#include "stats/uniform.h"

TimeOfDay ReadingOfMillisecond(std::int32_t millisecond) {
  TimeOfDay reading;
  reading.hours = millisecond / 3600000;
  reading.minutes = millisecond / 60000 % 60;
  reading.seconds = millisecond / 1000 % 60;
  reading.milliseconds = millisecond % 1000;
  return reading;
}

std::int32_t MillisecondOfReading(const TimeOfDay& reading) {
  return reading.hours * 3600000 + reading.minutes * 60000 + reading.seconds * 1000 + reading.milliseconds;
}

int DistinctSeedReadings(std::int32_t start, std::int32_t count, std::int32_t* out) {
  if (start < 0 || start >= kMillisecondsPerDay || count < 0 || count > kDistinctSeedsPerDay) return -1;
  if (count == 0) return 0;
  out[0] = start;
  std::uint32_t last_word = UniformGenerator::ClockSeedWord(ReadingOfMillisecond(start));
  std::int32_t millisecond = start;
  for (std::int32_t k = 1; k < count;) {
    millisecond = millisecond + 1 == kMillisecondsPerDay ? 0 : millisecond + 1;
    const std::uint32_t word = UniformGenerator::ClockSeedWord(ReadingOfMillisecond(millisecond));
    if (word == last_word) continue;
    // A new word is one no earlier reading had: the words grow from start to the
    // day's end, start again at 00:00:00.000 below start's, and count readings end
    // before start's word comes back (there are kDistinctSeedsPerDay words).
    out[k++] = millisecond;
    last_word = word;
  }
  return 0;
}
