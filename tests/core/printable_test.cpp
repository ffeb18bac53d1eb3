// Printable: what a message shows of text from outside. A control byte left in
// would let a name end the line, move the cursor or write an escape sequence to
// the terminal; a byte above 127 changed would spoil a UTF-8 name.
#include "core/printable.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(Printable, EveryControlByteAndOnlyThoseBecomeAQuestionMark) {
  struct Case {
    std::string text;
    std::string printable;
    bool holds_control;
  };
  const Case cases[] = {
      {"", "", false},
      {"plain name.txt", "plain name.txt", false},
      {"a\rb\nc", "a?b?c", true},
      {std::string("nul\0in", 6), "nul?in", true},
      {"\x1b[2J", "?[2J", true},     // an escape sequence
      {"del\x7f", "del?", true},     // DEL
      {"\x1a", "?", true},           // Ctrl-Z
      {"\x1f\x20", "? ", true},      // the last control byte and the first that is not
      {"~\x7e", "~~", false},        // 126 stays
      {"caf\xc3\xa9", "caf\xc3\xa9", false},  // UTF-8 stays
      {"\x80\xff", "\x80\xff", false},
      {"?*", "?*", false},           // a question mark of its own is no control byte
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Printable(c.text), c.printable) << c.printable;
    EXPECT_EQ(HoldsControlByte(c.text), c.holds_control) << c.printable;
  }
  // Every byte value, against the rule itself.
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    const bool control = b < 32 || b == 127;
    EXPECT_EQ(Printable(one), control ? "?" : one) << b;
    EXPECT_EQ(IsControlByte(static_cast<unsigned char>(b)), control) << b;
  }
}

}  // namespace
