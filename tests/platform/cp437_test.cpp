// Code page 437 glyphs: drawn as UTF-8, typed back to the same byte.
#include "platform/cp437.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/key_decoder.h"

namespace {

// Every byte's glyph maps back to that byte, and typed, the glyphs of 32 to 255
// give their byte: what is typed is what is shown.
TEST(Cp437, EveryByteRoundTrips) {
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    const auto b = static_cast<unsigned char>(byte);
    EXPECT_EQ(Cp437FromCodePoint(Cp437CodePoint(b)), b);
    KeyDecoder decoder;
    decoder.Feed(Cp437Utf8(b));
    EXPECT_FALSE(decoder.Pending());
    if (b >= 32) {
      // The byte, and (for a glyph beyond ASCII) its character, whose bytes are
      // the ones typed.
      KeyEvent expected = KeyEvent::Char(b);
      if (Cp437CodePoint(b) >= 0x80) expected.code_point = Cp437CodePoint(b);
      const std::optional<KeyEvent> key = decoder.Take();
      EXPECT_EQ(key, expected);
      if (key) {
        EXPECT_EQ(TypedBytes(*key), std::string(Cp437Utf8(b)));
      }
    }
    EXPECT_EQ(decoder.Take(), std::nullopt);
  }
}

TEST(Cp437, GlyphsAreDistinctAndNoneIsAControl) {
  std::set<char32_t> seen;
  for (int byte = 0; byte < 256; ++byte) {
    const char32_t cp = Cp437CodePoint(static_cast<unsigned char>(byte));
    EXPECT_TRUE(seen.insert(cp).second) << byte;
    EXPECT_FALSE(cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) << byte;  // nothing the terminal would act on
  }
}

TEST(Cp437, KnownGlyphs) {
  struct Case {
    unsigned char byte;
    const char* utf8;
  } cases[] = {
      {'A', "A"},           {' ', " "},           {1, "\u263A"},   {13, "\u266A"},  {27, "\u2190"},
      {127, "\u2302"},      {0x80, "\u00C7"},     {0x9E, "\u20A7"}, {0xB0, "\u2591"}, {0xC4, "\u2500"},
      {0xDB, "\u2588"},     {0xE1, "\u00DF"},     {0xE3, "\u03C0"}, {0xF8, "\u00B0"}, {0xFE, "\u25A0"},
      {0xFF, "\u00A0"},
  };
  for (const Case& c : cases) EXPECT_EQ(std::string(Cp437Utf8(c.byte)), c.utf8) << int(c.byte);
}

}  // namespace
