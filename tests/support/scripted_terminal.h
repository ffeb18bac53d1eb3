// ScriptedTerminal: a Terminal for tests that hands out scripted keys (and size
// changes) and keeps the frames it is shown.
#pragma once

#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/terminal.h"

struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("the key script ran out") {}
};

// A terminal that hands out scripted keys (and size changes) and keeps the last frame.
class ScriptedTerminal : public Terminal {
 public:
  explicit ScriptedTerminal(ScreenSize size) : size_(size) {}

  ScreenSize Size() override { return size_; }
  void Present(const Frame& frame) override {
    last_frame = frame;
    ++presents;
    if (keep_frames) frames.push_back(frame);
  }
  std::optional<KeyEvent> NextKey(int) override {
    if (script_.empty()) {
      if (nothing_when_done) return std::nullopt;
      throw ScriptExhausted();
    }
    Step step = script_.front();
    script_.pop_front();
    if (step.resize) size_ = *step.resize;
    return step.key;
  }

  void Key(KeyEvent key) { script_.push_back(Step{key, std::nullopt}); }
  void Type(const std::string& text) {
    for (char c : text) Key(KeyEvent::Char(static_cast<unsigned char>(c)));
  }
  void Enter() { Key(KeyEvent::Char(13)); }
  void Backspace(int times = 1) {
    for (int i = 0; i < times; ++i) Key(KeyEvent::Char(8));
  }
  void Nothing() { script_.push_back(Step{std::nullopt, std::nullopt}); }  // a look that finds no key
  void ResizeTo(ScreenSize size) { script_.push_back(Step{std::nullopt, size}); }
  std::size_t KeysLeft() const { return script_.size(); }

  Frame last_frame;
  int presents = 0;
  bool nothing_when_done = false;  // an empty script finds no key instead of throwing
  bool keep_frames = false;
  std::vector<Frame> frames;

 private:
  struct Step {
    std::optional<KeyEvent> key;
    std::optional<ScreenSize> resize;
  };
  ScreenSize size_;
  std::deque<Step> script_;
};

