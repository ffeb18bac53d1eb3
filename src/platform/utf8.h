// UTF-8: the bytes of one code point, for the glyphs drawn on the terminal and the
// characters typed on its keyboard.
#pragma once

#include <string_view>

struct Utf8Bytes {
  char bytes[4] = {};
  unsigned char length = 0;  // 1 to 4
  constexpr std::string_view View() const { return std::string_view(bytes, length); }
};

// The UTF-8 form of code point cp (below 0x110000): one byte below 0x80, two below
// 0x800, three below 0x10000, else four. Surrogates are not refused.
constexpr Utf8Bytes EncodeUtf8(char32_t cp) {
  Utf8Bytes out;
  if (cp < 0x80) {
    out.bytes[0] = static_cast<char>(cp);
    out.length = 1;
  } else if (cp < 0x800) {
    out.bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
    out.bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
    out.length = 2;
  } else if (cp < 0x10000) {
    out.bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
    out.bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out.bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
    out.length = 3;
  } else {
    out.bytes[0] = static_cast<char>(0xF0 | (cp >> 18));
    out.bytes[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out.bytes[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out.bytes[3] = static_cast<char>(0x80 | (cp & 0x3F));
    out.length = 4;
  }
  return out;
}
