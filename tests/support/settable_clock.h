// SettableClock: a Clock test double whose reading the test sets and changes, and
// which counts how often it was read (the generator reads it once, at its seeding).
#pragma once

#include "core/clock.h"

class SettableClock : public Clock {
 public:
  explicit SettableClock(TimeOfDay reading) : reading(reading) {}
  TimeOfDay LocalTimeOfDay() override {
    ++reads;
    return reading;
  }
  TimeOfDay reading;
  int reads = 0;
};
