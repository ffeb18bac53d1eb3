// Text from outside the program (a command-line word, a value of a saved answer,
// an environment variable) made safe to show in a one-line message or to write
// into a line of a text file: every control byte becomes '?', so that no CR, LF,
// Ctrl-Z or terminal escape sequence reaches the screen or the file.
#pragma once

#include <string>
#include <string_view>

// The control bytes: 0 to 31 and 127 (DEL). Bytes from 128 up (UTF-8) are not.
inline bool IsControlByte(unsigned char byte) { return byte < 32 || byte == 127; }

inline bool HoldsControlByte(std::string_view text) {
  for (const char c : text) {
    if (IsControlByte(static_cast<unsigned char>(c))) return true;
  }
  return false;
}

// The text with each control byte replaced by '?'; every other byte as it is.
inline std::string Printable(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (IsControlByte(static_cast<unsigned char>(c))) c = '?';
  }
  return result;
}
