// Code page 437: the glyph of every byte, as the classic PC character set draws it.
//
// Bytes 32 to 126 are ASCII; 0 to 31 and 127 to 255 are the PC glyphs (smileys,
// card suits, arrows, accented letters, box drawing, Greek letters, ...). Byte 0,
// blank on the PC, is drawn as a figure space so that every byte keeps a glyph
// of its own and what is typed maps back to the byte that is shown.
#pragma once

#include <optional>
#include <string_view>

// The Unicode code point of the byte's glyph.
char32_t Cp437CodePoint(unsigned char byte);

// The glyph of the byte in UTF-8 (1 to 3 bytes).
std::string_view Cp437Utf8(unsigned char byte);

// The byte whose glyph is code point cp, if there is one.
std::optional<unsigned char> Cp437FromCodePoint(char32_t cp);
