/*
 * Reads the local time to the millisecond and converts such readings to and from fixed-width text,
 * so that a printed reading can be parsed back to the same value.
 */
#include "platform/system_clock.h"

#include <ctime>

TimeOfDay SystemClock::LocalTimeOfDay() {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  time_t seconds = now.tv_sec;
  TimeOfDay reading;
  if (::localtime_r(&seconds, &local) == nullptr) return reading;
  reading.hours = local.tm_hour;
  reading.minutes = local.tm_min;
  reading.seconds = local.tm_sec;
  // Truncated, not rounded: 999999999 ns gives 999, where rounding would give 1000 and not fit
  // three digits.
  reading.milliseconds = static_cast<int>(now.tv_nsec / 1000000);
  return reading;
}

bool ParseClockReading(const char* text, TimeOfDay& reading) {
  auto digits = [&](int at, int count, int& value) {
    value = 0;
    for (int k = 0; k < count; ++k) {
      char c = text[at + k];
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    return true;
  };
  // A shorter text is refused here, before the fixed positions up to text[12] are read past its
  // end.
  for (int k = 0; k < 12; ++k) {
    if (text[k] == '\0') return false;
  }
  if (text[12] != '\0' || text[2] != ':' || text[5] != ':' || text[8] != '.') return false;
  TimeOfDay r;
  if (!digits(0, 2, r.hours) || !digits(3, 2, r.minutes) || !digits(6, 2, r.seconds) ||
      !digits(9, 3, r.milliseconds))
    return false;
  // Second 60 is a leap second's, as a clock that counts them (TZ=right/...)
  // reads it; a run seeded in it must be repeatable with that very reading.
  if (r.hours > 23 || r.minutes > 59 || r.seconds > 60) return false;
  // Assigned only after every check, so a refused text leaves the caller's reading untouched.
  reading = r;
  return true;
}

void FormatClockReading(const TimeOfDay& r, char (&text)[13]) {
  auto put = [&](int at, int count, int value) {
    value = value < 0 ? 0 : value;
    // Filled from the last digit backwards, which pads with zeros: 7 in three places becomes
    // "007".
    for (int k = count - 1; k >= 0; --k) {
      text[at + k] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
  };
  put(0, 2, r.hours);
  text[2] = ':';
  put(3, 2, r.minutes);
  text[5] = ':';
  put(6, 2, r.seconds);
  text[8] = '.';
  put(9, 3, r.milliseconds);
  text[12] = '\0';
}
