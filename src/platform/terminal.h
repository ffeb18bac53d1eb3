// Terminal: what the screen console needs from a character-cell terminal.
//
// A terminal reports its size, shows a frame (the cells, the cursor and whether
// the cursor is visible) and hands out key events. PosixTerminal is the real one;
// tests use a scripted terminal (keys in, frames out).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/utf8.h"

// Light grey (7) on black (0) in the 16-colour console palette: background in the
// high nibble, foreground in the low one.
inline constexpr unsigned char kLightGreyOnBlack = 0x07;

struct Cell {
  unsigned char byte = ' ';
  unsigned char colour = kLightGreyOnBlack;
  friend bool operator==(const Cell&, const Cell&) = default;
};

struct ScreenSize {
  int columns = 0;
  int rows = 0;
  friend bool operator==(const ScreenSize&, const ScreenSize&) = default;
};

// One picture of the screen. Columns and rows are numbered from 1; the cells are
// stored row after row.
struct Frame {
  int columns = 0;
  int rows = 0;
  std::vector<Cell> cells;
  int cursor_column = 1;
  int cursor_row = 1;
  bool cursor_visible = true;

  Cell& At(int column, int row) { return cells[static_cast<std::size_t>((row - 1) * columns + (column - 1))]; }
  const Cell& At(int column, int row) const {
    return cells[static_cast<std::size_t>((row - 1) * columns + (column - 1))];
  }
  // The bytes of one row, for tests and diagnostics.
  std::string RowText(int row) const {
    std::string text;
    for (int column = 1; column <= columns; ++column) text.push_back(static_cast<char>(At(column, row).byte));
    return text;
  }
};

// One key event from the keyboard.
struct KeyEvent {
  enum class Type : unsigned char {
    kCharacter,    // a key that yields a character byte
    kNoCharacter,  // a key without a character (cursor keys, function keys, ...): scan code only
    kModifierOnly  // Shift, Ctrl, Alt, Caps Lock, Num Lock or Scroll Lock alone
  };
  Type type = Type::kCharacter;
  unsigned char character = 0;  // kCharacter
  unsigned char scan_code = 0;  // kNoCharacter (a PC scan code)
  bool alt = false;             // held with Alt or AltGr
  bool release = false;         // the key going up
  // kCharacter typed as a UTF-8 character (128 and up) whose glyph is `character`:
  // that character, so that the bytes typed can be had again; 0 when the byte is
  // the character itself.
  char32_t code_point = 0;

  static KeyEvent Char(unsigned char c) { return KeyEvent{Type::kCharacter, c, 0, false, false}; }
  static KeyEvent AltChar(unsigned char c) { return KeyEvent{Type::kCharacter, c, 0, true, false}; }
  static KeyEvent NoChar(unsigned char scan) { return KeyEvent{Type::kNoCharacter, 0, scan, false, false}; }
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

class Terminal {
 public:
  virtual ~Terminal() = default;
  // Prepare the terminal (raw keys, signal handling); once, before anything else.
  virtual void Setup() {}
  // The current size in cells. Never below 1 by 1.
  virtual ScreenSize Size() = 0;
  // Show the frame.
  virtual void Present(const Frame& frame) = 0;
  // The picture on the terminal was lost (the program was stopped and went on):
  // the caller presents its frame again, which draws it whole.
  virtual bool ScreenLost() { return false; }
  // The next key event, waiting at most timeout_ms milliseconds. Gives nothing on
  // a timeout and may give nothing early (a size change, a signal), so callers
  // loop and re-read the size.
  virtual std::optional<KeyEvent> NextKey(int timeout_ms) = 0;
};

// ---- What keys do to a typed line and to a key wait (shared by every console) ----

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

// The bytes the keyboard sent for a character key: the character in UTF-8 when it
// came so (code_point), otherwise the character byte.
inline std::string TypedBytes(const KeyEvent& key) {
  if (key.code_point < 0x80) return std::string(1, static_cast<char>(key.character));
  return std::string(EncodeUtf8(key.code_point).View());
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
