// RecordingClock: passes another clock's readings on and remembers what it gave,
// so that a run can say which reading seeded its generator (the generator reads
// its clock when it seeds, at its first draw; a run without a draw reads none).
#pragma once

#include "core/clock.h"

class RecordingClock : public Clock {
 public:
  explicit RecordingClock(Clock& source) : source_(source) {}

  TimeOfDay LocalTimeOfDay() override {
    const TimeOfDay reading = source_.LocalTimeOfDay();
    if (readings_ == 0) {
      first_ = reading;
    } else if (!Same(reading, first_)) {
      agree_ = false;
    }
    ++readings_;
    return reading;
  }

  // The number of readings given.
  int readings() const { return readings_; }
  // The first reading given (all zero before one was given).
  const TimeOfDay& first() const { return first_; }
  // Whether every reading equals the first: then that one reading, given as a
  // fixed clock, repeats the run.
  bool readings_agree() const { return agree_; }

 private:
  static bool Same(const TimeOfDay& a, const TimeOfDay& b) {
    return a.hours == b.hours && a.minutes == b.minutes && a.seconds == b.seconds &&
           a.milliseconds == b.milliseconds;
  }

  Clock& source_;
  TimeOfDay first_;
  int readings_ = 0;
  bool agree_ = true;
};
