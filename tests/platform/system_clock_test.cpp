// The clock reading's text: what --clock, the Python package and a run's own
// report read and write.
#include "platform/system_clock.h"

#include <string>

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* text;
  bool read;
  TimeOfDay reading;  // when read
};

// Each row guards one bound of the form: a reading a clock can give must be read
// (second 60 of a leap second, in any hour, as a local time shifts it), anything
// else refused.
const Case kCases[] = {
    {"00:00:00.000", true, {0, 0, 0, 0}},
    {"23:59:59.999", true, {23, 59, 59, 999}},
    {"23:59:60.300", true, {23, 59, 60, 300}},  // a leap second in UTC
    {"00:59:60.000", true, {0, 59, 60, 0}},     // the same second in UTC+1
    {"05:29:60.999", true, {5, 29, 60, 999}},   // and in UTC+5:30
    {"23:59:61.000", false, {}},
    {"24:00:00.000", false, {}},
    {"12:60:00.000", false, {}},
    {"12:00:00.00", false, {}},
    {"12:00:00.0000", false, {}},
    {"12-00-00.000", false, {}},
    {"1a:00:00.000", false, {}},
    {"", false, {}},
};

TEST(ClockReading, ReadsEveryReadingAClockGives) {
  for (const Case& c : kCases) {
    TimeOfDay reading{1, 2, 3, 4};
    ASSERT_EQ(ParseClockReading(c.text, reading), c.read) << c.text;
    if (!c.read) {
      EXPECT_EQ(reading.hours, 1) << c.text << ": a refused text changed the reading";
      continue;
    }
    EXPECT_EQ(reading.hours, c.reading.hours) << c.text;
    EXPECT_EQ(reading.minutes, c.reading.minutes) << c.text;
    EXPECT_EQ(reading.seconds, c.reading.seconds) << c.text;
    EXPECT_EQ(reading.milliseconds, c.reading.milliseconds) << c.text;
    char text[13];
    FormatClockReading(reading, text);
    EXPECT_EQ(std::string(text), c.text) << "the reading does not give its text back";
  }
}

}  // namespace
