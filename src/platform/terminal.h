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

// The bytes the keyboard sent for a character key: the character in UTF-8 when it
// came so (code_point), otherwise the character byte.
inline std::string TypedBytes(const KeyEvent& key) {
  if (key.code_point < 0x80) return std::string(1, static_cast<char>(key.character));
  return std::string(EncodeUtf8(key.code_point).View());
}
