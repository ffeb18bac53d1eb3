// KeyDecoder: terminal input bytes to key events.
//
// A pure object: fed the bytes as they arrive, and told when no further byte came
// within the escape delay (so a lone ESC can be told from the start of a sequence).
//
//   CSI and SS3 sequences of the cursor keys, Home, End, Insert, Delete, Page Up,
//   Page Down, the keypad centre and F1 to F12 -> keys without a character, with
//   the PC scan code of that key. Modifiers in the sequence are passed over.
//   ESC followed by a character (or by a UTF-8 character) -> that character with Alt.
//   ESC alone (then the timeout) -> character 27.
//   DEL (127) and ^H (8) -> Backspace, character 8.
//   CR and LF -> Enter, character 13.
//   NUL (Ctrl+@) -> a key without a character (scan code 3, the "2" key).
//   Shift+Tab (CSI Z) -> character 9.
//   UTF-8 characters that are code page 437 glyphs of bytes 32 to 255 -> that byte,
//   with the character's code point (from which the bytes typed follow again);
//   the glyphs of bytes 0 to 31 (which would act as Enter, Backspace, ...), other
//   characters, malformed UTF-8 and unknown sequences (mouse reports, ...) -> nothing.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/terminal.h"

// PC scan codes of the keys without a character.
namespace scan {
inline constexpr unsigned char kF1 = 0x3B;  // F1..F10 are 0x3B..0x44
inline constexpr unsigned char kF11 = 0x57;
inline constexpr unsigned char kF12 = 0x58;
inline constexpr unsigned char kHome = 0x47;
inline constexpr unsigned char kUp = 0x48;
inline constexpr unsigned char kPageUp = 0x49;
inline constexpr unsigned char kLeft = 0x4B;
inline constexpr unsigned char kCentre = 0x4C;
inline constexpr unsigned char kRight = 0x4D;
inline constexpr unsigned char kEnd = 0x4F;
inline constexpr unsigned char kDown = 0x50;
inline constexpr unsigned char kPageDown = 0x51;
inline constexpr unsigned char kInsert = 0x52;
inline constexpr unsigned char kDelete = 0x53;
inline constexpr unsigned char kTwo = 0x03;
}  // namespace scan

class KeyDecoder {
 public:
  void Feed(unsigned char byte);
  void Feed(std::string_view bytes) {
    for (char c : bytes) Feed(static_cast<unsigned char>(c));
  }
  // No byte came within the escape delay: settle what is held back.
  void Timeout();
  // Bytes are held back, waiting for the rest of a sequence.
  bool Pending() const { return state_ != State::kGround; }
  // The oldest decoded key, if any.
  std::optional<KeyEvent> Take();

 private:
  enum class State { kGround, kEscape, kCsi, kCsiBracket, kSs3, kUtf8 };

  void Emit(KeyEvent key) { keys_.push_back(key); }
  void Ground(unsigned char byte, bool alt);
  void DispatchCsi(unsigned char final_byte);
  void DispatchSs3(unsigned char final_byte);
  void StartUtf8(unsigned char lead, bool alt);

  State state_ = State::kGround;
  static constexpr std::size_t kMaxParameterBytes = 32;
  std::string params_;  // parameter and intermediate bytes of a CSI or SS3 sequence
  bool params_overflow_ = false;  // more parameter bytes came than are kept
  char32_t code_point_ = 0;
  int utf8_remaining_ = 0;
  char32_t utf8_minimum_ = 0;  // the smallest code point the sequence's length may encode
  bool utf8_alt_ = false;
  std::deque<KeyEvent> keys_;
};
