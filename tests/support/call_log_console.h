// CallLogConsole: a Console test double that records every call in order, as
// "Setup", "Clear", "Write:<text>", "NewLine", "ReadLine" and "WaitKey", and types
// the scripted answers (an empty line once they run out; "x" at a key wait). It
// shows where a message stands among the calls, which a transcript
// (TranscriptConsole) cannot: a write of "" or two writes in a row.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "core/console.h"

class CallLogConsole : public Console {
 public:
  explicit CallLogConsole(std::vector<std::string> answers = {}) : answers_(answers.begin(), answers.end()) {}
  void ConsoleSetup() override { calls.push_back("Setup"); }
  void ConsoleClear() override { calls.push_back("Clear"); }
  void ConsoleWrite(std::string_view text) override { calls.push_back("Write:" + std::string(text)); }
  void ConsoleNewLine() override { calls.push_back("NewLine"); }
  std::string ConsoleReadLine() override {
    calls.push_back("ReadLine");
    std::string line;
    if (!answers_.empty()) {
      line = answers_.front();
      answers_.pop_front();
    }
    return line;
  }
  std::string ConsoleWaitKey() override {
    calls.push_back("WaitKey");
    return "x";
  }
  std::vector<std::string> calls;

 private:
  std::deque<std::string> answers_;
};
