// TranscriptConsole: a Console test double that types scripted answers and records
// what the run shows as one text, the transcript: every written text, "\n" for a
// line end, and the lines <<CLEAR>> and <<WAITKEY>> where the screen is cleared
// and a key awaited. (CallLogConsole records the calls themselves instead.)
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "core/console.h"

class TranscriptConsole : public Console {
 public:
  explicit TranscriptConsole(std::vector<std::string> answers = {}) : answers_(answers.begin(), answers.end()) {}

  void ConsoleSetup() override { ++setups; }
  void ConsoleClear() override { Marker("<<CLEAR>>"); }
  void ConsoleWrite(std::string_view text) override { transcript.append(text); }
  void ConsoleNewLine() override { transcript.push_back('\n'); }
  std::string ConsoleReadLine() override {
    std::string line;
    if (!answers_.empty()) {
      line = answers_.front();
      answers_.pop_front();
    }
    ++reads;
    transcript.append(line);  // the typed answer, as echoed
    transcript.push_back('\n');
    return line;
  }
  std::string ConsoleWaitKey() override {
    Marker("<<WAITKEY>>");
    return std::string(1, '\r');
  }

  std::string transcript;
  int setups = 0;
  int reads = 0;

 private:
  void Marker(const char* marker) {
    if (!transcript.empty() && transcript.back() != '\n') transcript.push_back('\n');
    transcript.append(marker);
    transcript.push_back('\n');
  }
  std::deque<std::string> answers_;
};
