// Terminal input bytes to key events.
#include "platform/key_decoder.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// In a Case's input, 0xFF marks the moment the escape delay passes (no case feeds
// the byte 0xFF itself).
constexpr char kTimeout = '\xff';

std::vector<KeyEvent> Decode(const std::string& input) {
  KeyDecoder decoder;
  std::vector<KeyEvent> keys;
  for (char c : input) {
    if (c == kTimeout) {
      decoder.Timeout();
    } else {
      decoder.Feed(static_cast<unsigned char>(c));
    }
    while (auto key = decoder.Take()) keys.push_back(*key);
  }
  return keys;
}

KeyEvent C(unsigned char c) { return KeyEvent::Char(c); }
KeyEvent A(unsigned char c) { return KeyEvent::AltChar(c); }
KeyEvent N(unsigned char scan) { return KeyEvent::NoChar(scan); }
// A character typed in UTF-8: its glyph byte and its code point.
KeyEvent U(unsigned char c, char32_t cp) {
  KeyEvent key = KeyEvent::Char(c);
  key.code_point = cp;
  return key;
}
KeyEvent AU(unsigned char c, char32_t cp) {
  KeyEvent key = U(c, cp);
  key.alt = true;
  return key;
}

std::string Show(const std::vector<KeyEvent>& keys) {
  std::string text;
  for (const KeyEvent& key : keys) {
    if (key.type == KeyEvent::Type::kCharacter) {
      text += (key.alt ? "alt+" : "") + std::to_string(key.character) +
              (key.code_point != 0 ? "/U+" + std::to_string(key.code_point) : "") + " ";
    } else {
      text += "scan" + std::to_string(key.scan_code) + " ";
    }
  }
  return text;
}

struct Case {
  const char* what;
  std::string input;
  std::vector<KeyEvent> keys;
};

// Each row guards one decoding rule; a wrong scan code, a sequence split into
// characters, or a lone ESC lost or turned into Alt would show here.
const Case kCases[] = {
    {"printable ASCII", "aZ ~", {C('a'), C('Z'), C(' '), C('~')}},
    {"CR is Enter", "\r", {C(13)}},
    {"LF is Enter", "\n", {C(13)}},
    {"DEL is Backspace", "\x7f", {C(8)}},
    {"^H is Backspace", "\x08", {C(8)}},
    {"Tab and Ctrl+C stay characters", "\t\x03", {C(9), C(3)}},
    {"NUL is a key without a character", std::string(1, '\0'), {N(scan::kTwo)}},
    // Cursor keys, both CSI and SS3 (application mode) forms.
    {"CSI cursor keys", "\x1b[A\x1b[B\x1b[C\x1b[D", {N(0x48), N(0x50), N(0x4D), N(0x4B)}},
    {"SS3 cursor keys", "\x1bOA\x1bOB\x1bOC\x1bOD", {N(0x48), N(0x50), N(0x4D), N(0x4B)}},
    {"Home End letters", "\x1b[H\x1b[F\x1bOH\x1bOF", {N(0x47), N(0x4F), N(0x47), N(0x4F)}},
    {"keypad centre", "\x1b[E", {N(0x4C)}},
    {"tilde keys", "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~\x1b[7~\x1b[8~",
     {N(0x47), N(0x52), N(0x53), N(0x4F), N(0x49), N(0x51), N(0x47), N(0x4F)}},
    {"F1-F4 SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {N(0x3B), N(0x3C), N(0x3D), N(0x3E)}},
    {"F1-F5 tilde", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~", {N(0x3B), N(0x3C), N(0x3D), N(0x3E), N(0x3F)}},
    {"F6-F12 tilde", "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
     {N(0x40), N(0x41), N(0x42), N(0x43), N(0x44), N(0x57), N(0x58)}},
    {"Linux console F1-F5", "\x1b[[A\x1b[[E", {N(0x3B), N(0x3F)}},
    // Modifiers in the sequence do not change the key.
    {"Ctrl+Up and Shift+F1", "\x1b[1;5A\x1b[1;2P\x1b[3;3~", {N(0x48), N(0x3B), N(0x53)}},
    {"Shift+Tab", "\x1b[Z", {C(9)}},
    // An endless parameter run is noise: no key, bounded memory, decoding goes on.
    {"overlong CSI parameters", "\x1b[" + std::string(100000, '1') + "~a", {C('a')}},
    {"keypad Enter", "\x1bOM", {C(13)}},
    // Alt chords: ESC then a character.
    {"Alt+letter", "\x1bx\x1bQ", {A('x'), A('Q')}},
    {"Alt+digit", "\x1b" "5", {A('5')}},
    {"Alt+Backspace", "\x1b\x7f", {A(8)}},
    {"Alt+UTF-8 letter", "\x1b\xc3\xa9", {AU(0x82, 0xE9)}},
    // A lone ESC becomes character 27 only once the delay has passed.
    {"lone ESC", "\x1b" "\xff", {C(27)}},
    {"lone ESC then a letter", "\x1b\xff" "a", {C(27), C('a')}},
    {"two ESCs", "\x1b\x1b\xff", {C(27), C(27)}},
    {"ESC ESC then a sequence", "\x1b\x1b[A", {C(27), N(0x48)}},
    {"ESC [ alone is Alt+[", "\x1b[\xff", {A('[')}},
    {"ESC O alone is Alt+O", "\x1bO\xff", {A('O')}},
    {"an unfinished sequence is dropped", "\x1b[1;\xff" "a", {C('a')}},
    {"a timeout with nothing held does nothing", "\xff\xff" "b", {C('b')}},
    // Unknown and private sequences give nothing.
    {"unknown tilde number", "\x1b[99~a", {C('a')}},
    {"mouse report", "\x1b[<0;10;5M" "b", {C('b')}},
    {"focus report", "\x1b[I\x1b[O", {}},
    {"broken sequence, then the byte on its own", "\x1b[1\r", {C(13)}},
    // UTF-8 characters that are code page 437 glyphs give that byte, and keep the
    // character (a name typed must reach the file system as typed).
    {"e acute", "\xc3\xa9", {U(0x82, 0xE9)}},
    {"box drawing", "\xe2\x95\x90", {U(0xCD, 0x2550)}},
    // The glyphs of bytes below 32 would act as keys (a note sign as Enter): ignored.
    {"smiley (byte 1) ignored", "\xe2\x98\xba" "a", {C('a')}},
    {"note sign (byte 13) is not Enter", "\xe2\x99\xaa" "a", {C('a')}},
    {"house is byte 127, not Backspace", "\xe2\x8c\x82", {U(127, 0x2302)}},
    {"non-breaking space", "\xc2\xa0", {U(255, 0xA0)}},
    // Other characters and malformed UTF-8 are ignored.
    {"CJK character", "\xe4\xb8\xad" "a", {C('a')}},
    {"emoji", "\xf0\x9f\x98\x80" "a", {C('a')}},
    {"overlong slash", "\xc0\xaf\xe0\x80\xaf" "a", {C('a')}},
    {"stray continuation", "\x80\xbf" "a", {C('a')}},
    {"broken sequence", "\xc3" "a", {C('a')}},
    {"surrogate", "\xed\xa0\x80" "a", {C('a')}},
    {"incomplete at the timeout", "\xe2\x95\xff" "a", {C('a')}},
};

TEST(KeyDecoder, Table) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::vector<KeyEvent> keys = Decode(c.input);
    EXPECT_EQ(keys, c.keys) << "got " << Show(keys) << " wanted " << Show(c.keys);
  }
}

// The bytes typed come back from the key: 2-, 3- and 1-byte characters.
TEST(KeyDecoder, TypedBytesAreTheBytesSent) {
  for (const std::string typed : {"\xc3\xa9", "\xe2\x95\x90", "\xc2\xa0", "a"}) {
    SCOPED_TRACE(typed);
    const std::vector<KeyEvent> keys = Decode(typed);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(TypedBytes(keys[0]), typed);
  }
}

TEST(KeyDecoder, PendingWhileASequenceIsIncomplete) {
  KeyDecoder decoder;
  EXPECT_FALSE(decoder.Pending());
  decoder.Feed(0x1b);
  EXPECT_TRUE(decoder.Pending());
  decoder.Feed('[');
  EXPECT_TRUE(decoder.Pending());
  decoder.Feed('A');
  EXPECT_FALSE(decoder.Pending());
  decoder.Feed(0xe2);
  EXPECT_TRUE(decoder.Pending());
}

}  // namespace
