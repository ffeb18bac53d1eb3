// Clock: the local time of day that the random generator reads when it seeds.
#pragma once

struct TimeOfDay {
  int hours = 0;         // 0..23
  int minutes = 0;       // 0..59
  int seconds = 0;       // 0..59 (60 in a leap second)
  int milliseconds = 0;  // 0..999
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimeOfDay LocalTimeOfDay() = 0;
};

// A clock that always gives the same reading (tests, --clock).
class FixedClock : public Clock {
 public:
  explicit FixedClock(TimeOfDay reading) : reading_(reading) {}
  TimeOfDay LocalTimeOfDay() override { return reading_; }

 private:
  TimeOfDay reading_;
};
