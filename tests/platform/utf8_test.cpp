// EncodeUtf8 at the edges of each length, where a wrong shift or mask shows: the
// glyphs of code page 437 (up to three bytes) and characters typed on the
// keyboard (up to four) are both written with it.
#include "platform/utf8.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(EncodeUtf8, EveryLengthAtItsEdges) {
  struct Case {
    char32_t cp;
    std::string bytes;
  };
  const Case cases[] = {
      {0x00, std::string(1, '\0')},
      {0x41, "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0xE9, "\xC3\xA9"},  // e acute
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x20AC, "\xE2\x82\xAC"},  // euro sign
      {0x2302, "\xE2\x8C\x82"},  // the house glyph of byte 127
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::string(EncodeUtf8(c.cp).View()), c.bytes) << std::hex << static_cast<unsigned>(c.cp);
  }
  static_assert(EncodeUtf8(0x263A).length == 3, "usable in the constant glyph table");
}

}  // namespace
