// Shared helpers of the statistics tests: a console that records every call, a
// clock whose reading can change and that counts its reads, and a bit comparison.
#pragma once

#include "support/real_bits.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/console.h"
#include "core/real.h"

class RecordingConsole : public Console {
 public:
  void ConsoleSetup() override { calls.push_back("Setup"); }
  void ConsoleClear() override { calls.push_back("Clear"); }
  void ConsoleWrite(std::string_view text) override { calls.push_back("Write:" + std::string(text)); }
  void ConsoleNewLine() override { calls.push_back("NewLine"); }
  std::string ConsoleReadLine() override {
    calls.push_back("ReadLine");
    return "";
  }
  std::string ConsoleWaitKey() override {
    calls.push_back("WaitKey");
    return "x";
  }
  std::vector<std::string> calls;
};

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


// A Matrix from rows written out in the test.
inline Matrix MakeMatrix(std::initializer_list<std::initializer_list<Real>> rows) {
  Matrix m(static_cast<int>(rows.size()));
  int i = 1;
  for (const auto& row : rows) {
    int j = 1;
    for (Real v : row) m(i, j++) = v;
    ++i;
  }
  return m;
}
