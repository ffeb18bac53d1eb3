// SystemClock: the local time of day from the system's real-time clock.
#pragma once

#include "core/clock.h"

class SystemClock : public Clock {
 public:
  TimeOfDay LocalTimeOfDay() override;
};

// Reads "HH:MM:SS.mmm" (hours 0-23, minutes 0-59, seconds 0-60: 60 in a leap
// second, exactly three digits of milliseconds). Returns false for anything else.
bool ParseClockReading(const char* text, TimeOfDay& reading);
// "HH:MM:SS.mmm", the form ParseClockReading reads.
void FormatClockReading(const TimeOfDay& reading, char (&text)[13]);
