#include "platform/key_decoder.h"

#include "platform/cp437.h"

namespace {

// The cursor-key letters shared by CSI and SS3 sequences; 0 when the letter is not one.
unsigned char LetterKeyScan(unsigned char final_byte) {
  switch (final_byte) {
    case 'A': return scan::kUp;
    case 'B': return scan::kDown;
    case 'C': return scan::kRight;
    case 'D': return scan::kLeft;
    case 'E': return scan::kCentre;
    case 'F': return scan::kEnd;
    case 'H': return scan::kHome;
    case 'P': return scan::kF1;
    case 'Q': return scan::kF1 + 1;
    case 'R': return scan::kF1 + 2;
    case 'S': return scan::kF1 + 3;
    default: return 0;
  }
}

// CSI n ~ : the number n; 0 when the number names no key.
unsigned char TildeKeyScan(int number) {
  switch (number) {
    case 1: case 7: return scan::kHome;
    case 2: return scan::kInsert;
    case 3: return scan::kDelete;
    case 4: case 8: return scan::kEnd;
    case 5: return scan::kPageUp;
    case 6: return scan::kPageDown;
    case 11: case 12: case 13: case 14: case 15:
      return static_cast<unsigned char>(scan::kF1 + (number - 11));
    case 17: case 18: case 19: case 20: case 21:
      return static_cast<unsigned char>(scan::kF1 + 5 + (number - 17));
    case 23: return scan::kF11;
    case 24: return scan::kF12;
    default: return 0;
  }
}

// The first number of a parameter string ("15;5" -> 15); -1 when it has none, or
// when the parameters are not plain numbers (private sequences such as mouse reports).
int FirstNumber(const std::string& params) {
  int number = -1;
  for (char c : params) {
    if (c == ';') break;
    if (c < '0' || c > '9') return -1;
    number = (number < 0 ? 0 : number * 10) + (c - '0');
    if (number > 100000) return -1;
  }
  return number;
}

bool PlainParameters(const std::string& params) {
  for (char c : params) {
    if ((c < '0' || c > '9') && c != ';') return false;
  }
  return true;
}

}  // namespace

std::optional<KeyEvent> KeyDecoder::Take() {
  if (keys_.empty()) return std::nullopt;
  KeyEvent key = keys_.front();
  keys_.pop_front();
  return key;
}

void KeyDecoder::StartUtf8(unsigned char lead, bool alt) {
  utf8_alt_ = alt;
  if (lead >= 0xC2 && lead <= 0xDF) {
    code_point_ = lead & 0x1F;
    utf8_remaining_ = 1;
    utf8_minimum_ = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    code_point_ = lead & 0x0F;
    utf8_remaining_ = 2;
    utf8_minimum_ = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    code_point_ = lead & 0x07;
    utf8_remaining_ = 3;
    utf8_minimum_ = 0x10000;
  } else {
    state_ = State::kGround;  // a stray continuation byte or an invalid lead: dropped
    return;
  }
  state_ = State::kUtf8;
}

void KeyDecoder::Ground(unsigned char byte, bool alt) {
  state_ = State::kGround;
  if (byte >= 0x80) {
    StartUtf8(byte, alt);
    return;
  }
  KeyEvent key;
  if (byte == 127 || byte == 8) {
    key = KeyEvent::Char(8);
  } else if (byte == 13 || byte == 10) {
    key = KeyEvent::Char(13);
  } else if (byte == 0) {
    key = KeyEvent::NoChar(scan::kTwo);
  } else {
    key = KeyEvent::Char(byte);
  }
  key.alt = alt;
  Emit(key);
}

void KeyDecoder::Feed(unsigned char byte) {
  switch (state_) {
    case State::kGround:
      if (byte == 27) {
        state_ = State::kEscape;
      } else {
        Ground(byte, false);
      }
      return;

    case State::kEscape:
      if (byte == '[') {
        params_.clear();
        params_overflow_ = false;
        state_ = State::kCsi;
      } else if (byte == 'O') {
        params_.clear();
        params_overflow_ = false;
        state_ = State::kSs3;
      } else if (byte == 27) {
        Emit(KeyEvent::Char(27));  // the first ESC stood alone; the second may start a sequence
      } else {
        Ground(byte, true);
      }
      return;

    case State::kCsi:
      if (params_.empty() && byte == '[') {
        state_ = State::kCsiBracket;  // the Linux console's F1..F5: ESC [ [ A..E
      } else if (byte >= 0x20 && byte <= 0x3F) {
        // No key sends more than a few parameter bytes; beyond 32 the sequence is
        // noise and its parameters are no longer kept (the key is then unknown).
        if (params_.size() < kMaxParameterBytes) params_.push_back(static_cast<char>(byte));
        else params_overflow_ = true;
      } else if (byte >= 0x40 && byte <= 0x7E) {
        state_ = State::kGround;
        if (params_overflow_) params_.assign(1, '?');  // not plain parameters: dispatches nothing
        params_overflow_ = false;
        DispatchCsi(byte);
      } else {
        state_ = State::kGround;  // broken sequence: dropped, the byte counts on its own
        Feed(byte);
      }
      return;

    case State::kCsiBracket:
      state_ = State::kGround;
      if (byte >= 'A' && byte <= 'E') {
        Emit(KeyEvent::NoChar(static_cast<unsigned char>(scan::kF1 + (byte - 'A'))));
      } else if (byte < 0x20 || byte >= 0x7F) {
        Feed(byte);
      }
      return;

    case State::kSs3:
      if ((byte >= '0' && byte <= '9') || byte == ';') {
        if (params_.size() < kMaxParameterBytes) params_.push_back(static_cast<char>(byte));
      } else if (byte >= 0x40 && byte <= 0x7E) {
        state_ = State::kGround;
        DispatchSs3(byte);
      } else {
        state_ = State::kGround;
        Feed(byte);
      }
      return;

    case State::kUtf8:
      if (byte < 0x80 || byte > 0xBF) {
        state_ = State::kGround;  // the character broke off: dropped
        Feed(byte);
        return;
      }
      code_point_ = (code_point_ << 6) | (byte & 0x3F);
      if (--utf8_remaining_ > 0) return;
      state_ = State::kGround;
      if (code_point_ < utf8_minimum_ || code_point_ > 0x10FFFF ||
          (code_point_ >= 0xD800 && code_point_ <= 0xDFFF)) {
        return;  // overlong or not a character
      }
      // The glyphs of bytes below 32 are not typed as those bytes: a pasted note
      // sign must not act as Enter, nor an inverse bullet as Backspace.
      if (const std::optional<unsigned char> glyph = Cp437FromCodePoint(code_point_); glyph && *glyph >= 32) {
        KeyEvent key = KeyEvent::Char(*glyph);
        key.alt = utf8_alt_;
        key.code_point = code_point_;  // the bytes typed, for names handed to the file system
        Emit(key);
      }
      return;
  }
}

void KeyDecoder::DispatchCsi(unsigned char final_byte) {
  if (!PlainParameters(params_)) return;
  if (final_byte == '~') {
    if (const unsigned char code = TildeKeyScan(FirstNumber(params_))) Emit(KeyEvent::NoChar(code));
    return;
  }
  if (final_byte == 'Z') {
    Emit(KeyEvent::Char(9));
    return;
  }
  if (const unsigned char code = LetterKeyScan(final_byte)) Emit(KeyEvent::NoChar(code));
}

void KeyDecoder::DispatchSs3(unsigned char final_byte) {
  if (final_byte == 'M') {
    Emit(KeyEvent::Char(13));  // keypad Enter
    return;
  }
  if (const unsigned char code = LetterKeyScan(final_byte)) Emit(KeyEvent::NoChar(code));
}

void KeyDecoder::Timeout() {
  switch (state_) {
    case State::kGround:
      return;
    case State::kEscape:
      Emit(KeyEvent::Char(27));
      break;
    case State::kCsi:
      if (params_.empty()) Emit(KeyEvent::AltChar('['));
      break;
    case State::kSs3:
      if (params_.empty()) Emit(KeyEvent::AltChar('O'));
      break;
    case State::kCsiBracket:
    case State::kUtf8:
      break;  // an incomplete key: dropped
  }
  state_ = State::kGround;
}
