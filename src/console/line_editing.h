// Line editing: what keys do to a typed line and to a key wait, for the consoles
// that read a terminal's keyboard (ScreenConsole and PlainConsole), and the
// bookkeeping both keep while a line is typed.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/terminal.h"

// A typed line holds at most this many bytes; further characters are neither
// stored nor echoed.
inline constexpr std::size_t kMaxLineBytes = 10000;

enum class LineEdit { kNone, kEnter, kBackspace, kAppend };

// Releases, modifiers alone, keys without a character and Alt chords are passed
// over; Enter is 13, Backspace 8; any other character below 32 is ignored.
inline LineEdit LineEditFor(const KeyEvent& key) {
  if (key.release || key.alt || key.type != KeyEvent::Type::kCharacter) return LineEdit::kNone;
  if (key.character == 13) return LineEdit::kEnter;
  if (key.character == 8) return LineEdit::kBackspace;
  if (key.character < 32) return LineEdit::kNone;
  return LineEdit::kAppend;
}

// Ctrl+C (character 3) or Esc (27) pressed, without Alt: stops a long piece of work.
inline bool StopsWork(const KeyEvent& key) {
  return !key.release && !key.alt && key.type == KeyEvent::Type::kCharacter &&
         (key.character == 3 || key.character == 27);
}

// A key wait ends on a press that yields a character or is a key without one.
inline bool EndsKeyWait(const KeyEvent& key) {
  return !key.release && key.type != KeyEvent::Type::kModifierOnly;
}

// The key as the wait gives it: the character byte, or 0 and the scan code.
inline std::string KeyWaitText(const KeyEvent& key) {
  if (key.type == KeyEvent::Type::kCharacter) return std::string(1, static_cast<char>(key.character));
  return std::string{'\0', static_cast<char>(key.scan_code)};
}

// The line being typed, in two forms kept in step: the line itself (the glyph
// bytes the screen shows) and the bytes the keyboard sent for it (UTF-8), with
// each character's share of those so that Backspace takes all of it.
class TypedLine {
 public:
  enum class Change {
    kNone,      // the key changed nothing
    kEnded,     // Enter: the line is complete
    kErased,    // Backspace took the last character
    kAppended,  // a character was added at the end
  };

  // What `key` does to the line (LineEditFor): Backspace on an empty line, and a
  // character once the line holds kMaxLineBytes, change nothing.
  Change Take(const KeyEvent& key);
  void Clear();

  const std::string& Line() const { return line_; }
  const std::string& AsTyped() const { return typed_; }

 private:
  std::string line_;
  std::string typed_;
  std::vector<unsigned char> typed_lengths_;  // bytes of typed_ per character of line_
};

// A terminal's keys, with those that a look for Ctrl+C or Esc passed over kept
// in order for the next read or key wait.
class KeyQueue {
 public:
  // Keys kept from the looks, at most: the first of them ends the closing key
  // wait, and a few are plenty.
  static constexpr std::size_t kMaxHeld = 64;
  // Keys looked at by one StopRequested, at most: a flood of typed bytes cannot
  // hold the work up.
  static constexpr int kMaxLooks = 256;

  // The first kept key, or else the terminal's next one (waiting at most timeout_ms).
  std::optional<KeyEvent> Next(Terminal& terminal, int timeout_ms);
  // Looks at the keys typed so far, without waiting: true at Ctrl+C or Esc (the
  // keys after it stay with the terminal); every other key is kept.
  bool StopRequested(Terminal& terminal);

 private:
  std::deque<KeyEvent> held_;
};
