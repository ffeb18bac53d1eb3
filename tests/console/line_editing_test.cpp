// The bookkeeping of a typed line and of the keys kept during a long piece of
// work, shared by the screen console and the plain one.
#include "console/line_editing.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/scripted_terminal.h"

namespace {

KeyEvent Typed(unsigned char glyph, char32_t code_point) {
  KeyEvent key = KeyEvent::Char(glyph);
  key.code_point = code_point;
  return key;
}

KeyEvent Released(unsigned char c) {
  KeyEvent key = KeyEvent::Char(c);
  key.release = true;
  return key;
}

// Guards the two forms of the line drifting apart: Backspace after a character
// typed as two or three UTF-8 bytes must take all of them, and keys that change
// nothing must change neither form.
TEST(TypedLine, BothFormsInStep) {
  using Change = TypedLine::Change;
  KeyEvent modifier;
  modifier.type = KeyEvent::Type::kModifierOnly;
  struct Step {
    KeyEvent key;
    Change change;
    std::string line;
    std::string as_typed;
  };
  const Step steps[] = {
      {KeyEvent::Char(8), Change::kNone, "", ""},  // Backspace on an empty line
      {KeyEvent::Char('a'), Change::kAppended, "a", "a"},
      {Typed(0x82, 0xE9), Change::kAppended, "a\x82", "a\xC3\xA9"},          // e acute: glyph 130
      {Typed(0x7F, 0x2302), Change::kAppended, "a\x82\x7F", "a\xC3\xA9\xE2\x8C\x82"},  // the house glyph
      {KeyEvent::Char(27), Change::kNone, "a\x82\x7F", "a\xC3\xA9\xE2\x8C\x82"},  // Esc
      {KeyEvent::Char(9), Change::kNone, "a\x82\x7F", "a\xC3\xA9\xE2\x8C\x82"},   // Tab
      {KeyEvent::AltChar('x'), Change::kNone, "a\x82\x7F", "a\xC3\xA9\xE2\x8C\x82"},
      {KeyEvent::NoChar(0x48), Change::kNone, "a\x82\x7F", "a\xC3\xA9\xE2\x8C\x82"},
      {Released('y'), Change::kNone, "a\x82\x7F", "a\xC3\xA9\xE2\x8C\x82"},
      {modifier, Change::kNone, "a\x82\x7F", "a\xC3\xA9\xE2\x8C\x82"},
      {KeyEvent::Char(8), Change::kErased, "a\x82", "a\xC3\xA9"},
      {KeyEvent::Char(8), Change::kErased, "a", "a"},
      {KeyEvent::Char(' '), Change::kAppended, "a ", "a "},
      {KeyEvent::Char(13), Change::kEnded, "a ", "a "},
  };
  TypedLine line;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.line);
    EXPECT_EQ(line.Take(s.key), s.change);
    EXPECT_EQ(line.Line(), s.line);
    EXPECT_EQ(line.AsTyped(), s.as_typed);
  }
  line.Clear();
  EXPECT_EQ(line.Line(), "");
  EXPECT_EQ(line.AsTyped(), "");
  EXPECT_EQ(line.Take(KeyEvent::Char(8)), TypedLine::Change::kNone);  // nothing left to erase
}

// The 10001st character is neither stored nor reported as appended; Backspace
// and Enter still work.
TEST(TypedLine, HoldsAtMostTenThousandBytes) {
  TypedLine line;
  for (std::size_t k = 0; k < kMaxLineBytes; ++k) {
    ASSERT_EQ(line.Take(KeyEvent::Char('x')), TypedLine::Change::kAppended);
  }
  EXPECT_EQ(line.Take(Typed(0x82, 0xE9)), TypedLine::Change::kNone);
  EXPECT_EQ(line.Line(), std::string(kMaxLineBytes, 'x'));
  EXPECT_EQ(line.AsTyped(), std::string(kMaxLineBytes, 'x'));
  EXPECT_EQ(line.Take(KeyEvent::Char(8)), TypedLine::Change::kErased);
  EXPECT_EQ(line.Take(KeyEvent::Char('y')), TypedLine::Change::kAppended);
  EXPECT_EQ(line.Line(), std::string(kMaxLineBytes - 1, 'x') + "y");
  EXPECT_EQ(line.Take(KeyEvent::Char(13)), TypedLine::Change::kEnded);
}

// Keys passed over by a look for Ctrl+C come back first, in order; the look stops
// at Ctrl+C or Esc and leaves the keys after it with the terminal.
TEST(KeyQueue, KeysOfALookComeBackInOrder) {
  for (const unsigned char stop : {3, 27}) {
    ScriptedTerminal terminal({80, 25});
    terminal.nothing_when_done = true;
    terminal.Type("ab");
    terminal.Key(KeyEvent::Char(stop));
    terminal.Type("c");
    KeyQueue keys;
    EXPECT_TRUE(keys.StopRequested(terminal));
    std::string order;
    for (std::optional<KeyEvent> key; (key = keys.Next(terminal, 0));) {
      order.push_back(static_cast<char>(key->character));
    }
    EXPECT_EQ(order, "abc");
  }
}

// A flood of typed keys: one look takes at most kMaxLooks of them (the work is not
// held up), and keeps the first kMaxHeld.
TEST(KeyQueue, ALookIsBounded) {
  ScriptedTerminal terminal({80, 25});
  terminal.nothing_when_done = true;
  for (int k = 0; k < KeyQueue::kMaxLooks; ++k) {
    terminal.Key(KeyEvent::Char(static_cast<unsigned char>('A' + k % 26)));
  }
  terminal.Key(KeyEvent::Char(3));  // beyond this look
  KeyQueue keys;
  EXPECT_FALSE(keys.StopRequested(terminal));
  EXPECT_EQ(terminal.KeysLeft(), 1u);
  for (std::size_t k = 0; k < KeyQueue::kMaxHeld; ++k) {
    EXPECT_EQ(keys.Next(terminal, 0)->character, 'A' + k % 26) << "kept key " << k;
  }
  EXPECT_EQ(keys.Next(terminal, 0)->character, 3);  // the kept keys are spent: the terminal's next
  EXPECT_FALSE(keys.StopRequested(terminal));       // no key typed: no stop
}

}  // namespace
