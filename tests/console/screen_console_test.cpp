// The console on the screen model, driven by a scripted terminal: keys in, frames out.
#include "console/screen_console.h"

#include <fcntl.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/plain_console.h"
#include "support/scripted_terminal.h"

namespace {

struct Fixture {
  explicit Fixture(ScreenSize size) {
    auto owned = std::make_unique<ScriptedTerminal>(size);
    terminal = owned.get();
    console = std::make_unique<ScreenConsole>(std::move(owned));
    console->ConsoleSetup();
    console->ConsoleClear();
  }
  const ScreenModel& model() const { return console->Model(); }
  ScriptedTerminal* terminal;
  std::unique_ptr<ScreenConsole> console;
};

std::string Blank(int width) { return std::string(static_cast<std::size_t>(width), ' '); }
std::string Padded(const std::string& text, int width) { return text + Blank(width - static_cast<int>(text.size())); }

// ---- Output operations on the model ----

struct Op {
  enum Kind { kWrite, kNewLine, kClear } kind;
  std::string text;
};
Op W(std::string text) { return Op{Op::kWrite, std::move(text)}; }
const Op NL{Op::kNewLine, ""};
const Op CLS{Op::kClear, ""};

struct OutputCase {
  const char* what;
  int columns, rows;
  std::vector<Op> ops;
  std::vector<std::string> rows_text;  // unpadded; rows not listed are blank
  int cursor_column, cursor_row;
  bool pending;
};

// Each case guards one rule of the write/line-end/clear arithmetic.
const OutputCase kOutputCases[] = {
    // A 99-character write on 80 columns must continue on the next row at column 1.
    {"wrap at the width", 80, 25, {W(std::string(80, 'a') + std::string(19, 'b'))},
     {std::string(80, 'a'), std::string(19, 'b')}, 20, 2, false},
    // Every byte is a glyph: CR, LF, tab and bell do not move the cursor.
    {"control bytes are glyphs", 10, 3, {W("a\r\n\t\x07z")}, {"a\r\n\t\x07z"}, 7, 1, false},
    // Filling the last cell of the bottom row defers the scroll.
    {"full bottom row leaves the scroll pending", 4, 2, {W("abcdefgh")}, {"abcd", "efgh"}, 1, 2, true},
    // The deferred scroll happens on the next byte.
    {"pending scroll made by the next byte", 4, 2, {W("abcdefgh"), W("i")}, {"efgh", "i"}, 2, 2, false},
    // An empty write must not make the pending scroll.
    {"empty write keeps the scroll pending", 4, 2, {W("abcdefgh"), W("")}, {"abcd", "efgh"}, 1, 2, true},
    // A line end above the bottom row moves down without scrolling.
    {"line end mid screen", 10, 3, {W("abc"), NL, W("d")}, {"abc", "d"}, 2, 2, false},
    // A line that fills the width and is ended gives one blank row (the wrap moved already).
    {"full-width line then line end, mid screen", 4, 4, {W("abcd"), NL, W("x")}, {"abcd", "", "x"}, 2, 3, false},
    // On the bottom row: one scroll for the pending flag, one for the line end.
    {"full-width line then line end, bottom row", 4, 3, {NL, NL, W("abcd"), NL, W("x")}, {"abcd", "", "x"}, 2, 3,
     false},
    // A line end on the bottom row without a pending scroll scrolls once.
    {"line end on the bottom row", 4, 2, {W("ab"), NL, W("cd"), NL, W("e")}, {"cd", "e"}, 2, 2, false},
    // Clear blanks everything, homes the cursor and drops the pending scroll.
    {"clear", 4, 2, {W("abcdefgh"), CLS, W("z")}, {"z"}, 2, 1, false},
};

TEST(ScreenConsoleOutput, Table) {
  for (const OutputCase& c : kOutputCases) {
    SCOPED_TRACE(c.what);
    Fixture f({c.columns, c.rows});
    for (const Op& op : c.ops) {
      if (op.kind == Op::kWrite) f.console->ConsoleWrite(op.text);
      if (op.kind == Op::kNewLine) f.console->ConsoleNewLine();
      if (op.kind == Op::kClear) f.console->ConsoleClear();
    }
    for (int row = 1; row <= c.rows; ++row) {
      const std::string expected = row <= static_cast<int>(c.rows_text.size()) ? c.rows_text[row - 1] : "";
      EXPECT_EQ(f.model().RowText(row), Padded(expected, c.columns)) << "row " << row;
    }
    EXPECT_EQ(f.model().CursorColumn(), c.cursor_column);
    EXPECT_EQ(f.model().CursorRow(), c.cursor_row);
    EXPECT_EQ(f.model().PendingScroll(), c.pending);
    // What the terminal was last shown is the model.
    EXPECT_EQ(f.terminal->last_frame.cells, f.model().View().cells);
  }
}

TEST(ScreenConsoleOutput, EveryCellIsLightGreyOnBlack) {
  Fixture f({4, 2});
  f.console->ConsoleWrite("ab\xff");
  f.console->ConsoleNewLine();
  f.console->ConsoleNewLine();  // scrolls a fresh row in
  f.console->ConsoleWrite("\x01");
  for (int row = 1; row <= 2; ++row) {
    for (int column = 1; column <= 4; ++column) EXPECT_EQ(f.model().At(column, row).colour, 0x07);
  }
  EXPECT_EQ(f.model().At(1, 2).byte, 0x01);
}

// ---- Reading a line ----

TEST(ScreenConsoleReadLine, EchoesAndReturnsTheLineAndEndsIt) {
  Fixture f({20, 5});
  f.console->ConsoleWrite("Name ? ");
  f.terminal->Type("orb\xe9");
  f.terminal->Enter();
  EXPECT_EQ(f.console->ConsoleReadLine(), "orb\xe9");
  EXPECT_EQ(f.model().RowText(1), Padded("Name ? orb\xe9", 20));
  EXPECT_EQ(f.model().CursorColumn(), 1);
  EXPECT_EQ(f.model().CursorRow(), 2);
}

// Keys that must neither enter the line nor end it.
TEST(ScreenConsoleReadLine, IgnoredKeys) {
  KeyEvent release = KeyEvent::Char('q');
  release.release = true;
  const KeyEvent modifier{KeyEvent::Type::kModifierOnly, 0, 0x2A, false, false};
  struct Case {
    const char* what;
    KeyEvent key;
  } cases[] = {
      {"Escape", KeyEvent::Char(27)},
      {"Tab", KeyEvent::Char(9)},
      {"Ctrl+C", KeyEvent::Char(3)},
      {"Ctrl+Z", KeyEvent::Char(26)},
      {"NUL character", KeyEvent::Char(0)},
      {"cursor up (no character)", KeyEvent::NoChar(0x48)},
      {"F1 (no character)", KeyEvent::NoChar(0x3B)},
      {"Alt+x", KeyEvent::AltChar('x')},
      {"key release", release},
      {"Shift alone", modifier},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f({20, 5});
    f.terminal->Type("a");
    f.terminal->Key(c.key);
    f.terminal->Nothing();
    f.terminal->Type("b");
    f.terminal->Enter();
    EXPECT_EQ(f.console->ConsoleReadLine(), "ab");
    EXPECT_EQ(f.model().RowText(1), Padded("ab", 20));
    EXPECT_EQ(f.terminal->KeysLeft(), 0u);
  }
}

TEST(ScreenConsoleReadLine, BackspaceStopsAtThePrompt) {
  Fixture f({20, 5});
  f.console->ConsoleWrite("File ? ");
  f.terminal->Type("ab");
  f.terminal->Backspace(4);
  f.terminal->Type("c");
  f.terminal->Enter();
  EXPECT_EQ(f.console->ConsoleReadLine(), "c");
  EXPECT_EQ(f.model().RowText(1), Padded("File ? c", 20));
}

TEST(ScreenConsoleReadLine, BackspaceAfterAWrappedEchoGoesToTheRowAbove) {
  Fixture f({10, 5});
  f.console->ConsoleWrite("12345678");
  f.terminal->keep_frames = true;
  f.terminal->Type("ab");  // 'b' fills column 10; the cursor wraps to row 2
  f.terminal->Backspace();
  f.terminal->Enter();
  EXPECT_EQ(f.console->ConsoleReadLine(), "a");
  // Frames: 'a', 'b', Backspace, line end.
  ASSERT_EQ(f.terminal->frames.size(), 4u);
  EXPECT_EQ(f.terminal->frames[1].cursor_column, 1);
  EXPECT_EQ(f.terminal->frames[1].cursor_row, 2);
  const Frame& after_backspace = f.terminal->frames[2];
  EXPECT_EQ(after_backspace.RowText(1), "12345678a ");
  EXPECT_EQ(after_backspace.cursor_column, 10);
  EXPECT_EQ(after_backspace.cursor_row, 1);
  EXPECT_EQ(f.model().CursorRow(), 2);  // Enter ended the line from row 1
}

TEST(ScreenConsoleReadLine, BackspaceWhileTheScrollIsPending) {
  Fixture f({4, 2});
  f.console->ConsoleWrite("topxP?");  // row 1 full; the prompt on the bottom row
  f.terminal->keep_frames = true;
  f.terminal->Type("ab");  // 'b' fills the bottom row: scroll pending
  f.terminal->Backspace();
  f.terminal->Type("c");  // pending again
  f.terminal->Enter();
  EXPECT_EQ(f.console->ConsoleReadLine(), "ac");
  // Frames: 'a', 'b', Backspace, 'c', line end.
  ASSERT_EQ(f.terminal->frames.size(), 5u);
  const Frame& after_backspace = f.terminal->frames[2];
  EXPECT_EQ(after_backspace.RowText(1), "topx");  // the pending scroll was not made
  EXPECT_EQ(after_backspace.RowText(2), "P?a ");
  EXPECT_EQ(after_backspace.cursor_column, 4);
  EXPECT_EQ(after_backspace.cursor_row, 2);
  EXPECT_EQ(f.terminal->frames[3].RowText(1), "topx");
  // Enter with the scroll pending on the bottom row: two scrolls.
  EXPECT_EQ(f.model().RowText(1), "    ");
  EXPECT_EQ(f.model().RowText(2), "    ");
}

TEST(ScreenConsoleReadLine, BackspaceClearsThePendingScroll) {
  Fixture f({4, 2});
  f.console->ConsoleWrite("topxP?");
  f.terminal->Type("ab");
  f.terminal->Backspace();
  f.terminal->Enter();
  EXPECT_EQ(f.console->ConsoleReadLine(), "a");
  // No scroll was left pending by the backspace, so Enter scrolled once.
  EXPECT_EQ(f.model().RowText(1), "P?a ");
  EXPECT_EQ(f.model().RowText(2), "    ");
  EXPECT_FALSE(f.model().PendingScroll());
}

TEST(ScreenConsoleReadLine, LineHoldsAtMostTenThousandBytes) {
  struct Case {
    const char* what;
    bool backspace_after_overflow;
    std::string expected;
  } cases[] = {
      // The 10001st character is neither stored nor echoed.
      {"overflow dropped", false, std::string(10000, 'x')},
      // Backspace still works at the limit and frees one place.
      {"backspace at the limit", true, std::string(9999, 'x') + "y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f({100, 200});  // 20000 cells: the whole line stays on screen
    f.terminal->Type(std::string(10000, 'x'));
    f.terminal->Type("z");
    if (c.backspace_after_overflow) {
      f.terminal->Backspace();
      f.terminal->Type("y");
    }
    f.terminal->Enter();
    EXPECT_EQ(f.console->ConsoleReadLine(), c.expected);
    std::string screen;
    for (int row = 1; row <= 200; ++row) screen += f.model().RowText(row);
    EXPECT_EQ(screen.find('z'), std::string::npos);
    EXPECT_EQ(screen.substr(0, 10000), c.expected);
    // 10000 echoed bytes fill rows 1..100 exactly; Enter then ends row 101.
    EXPECT_EQ(f.model().CursorRow(), 102);
  }
}

TEST(ScreenConsoleReadLine, TypedLineKeepsItsRowWhenTheScreenShrinks) {
  Fixture f({10, 6});
  for (int i = 0; i < 5; ++i) {
    f.console->ConsoleWrite("row" + std::to_string(i + 1));
    f.console->ConsoleNewLine();
  }
  f.console->ConsoleWrite("? ");  // cursor on row 6
  f.terminal->Type("ab");
  f.terminal->ResizeTo({8, 3});
  f.terminal->Backspace();
  f.terminal->Type("c");
  f.terminal->Enter();
  EXPECT_EQ(f.console->ConsoleReadLine(), "ac");
  EXPECT_EQ(f.model().Columns(), 8);
  EXPECT_EQ(f.model().Rows(), 3);
  // The rows above went first; the line end on the bottom row scrolled once more.
  EXPECT_EQ(f.model().RowText(1), Padded("row5", 8));
  EXPECT_EQ(f.model().RowText(2), Padded("? ac", 8));
  EXPECT_EQ(f.model().RowText(3), Blank(8));
  EXPECT_EQ(f.terminal->last_frame.columns, 8);
}

// A terminal narrowed and widened again while a line is typed: the screen is made
// again from what was written, so nothing typed is lost (it used to be cut off at
// the narrow width for good), and the narrow screen shows the line wrapped.
TEST(ScreenConsoleReadLine, NarrowedAndWidenedAgainShowsWhatWasTyped) {
  struct Case {
    const char* what;
    std::vector<ScreenSize> sizes;         // one after another, after "abcdef" is typed
    std::vector<std::string> rows_after;   // the screen after the line's end
  } cases[] = {
      {"narrowed: wrapped, not cut", {{10, 4}}, {"row1", "Name ? abc", "def", ""}},
      {"narrowed, widened again: all of it", {{10, 4}, {30, 4}}, {"row1", "Name ? abcdef", "", ""}},
      {"narrowed to 1 column and back", {{1, 4}, {30, 4}}, {"row1", "Name ? abcdef", "", ""}},
      // The row that went off the top of the short screen comes back.
      {"shorter, then taller again", {{30, 1}, {30, 4}}, {"row1", "Name ? abcdef", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f({30, 4});
    f.console->ConsoleWrite("row1");
    f.console->ConsoleNewLine();
    f.console->ConsoleWrite("Name ? ");
    f.terminal->Type("abcdef");
    for (const ScreenSize& size : c.sizes) f.terminal->ResizeTo(size);
    f.terminal->Type("g");
    f.terminal->Backspace();
    f.terminal->Enter();
    EXPECT_EQ(f.console->ConsoleReadLine(), "abcdef");
    const ScreenSize last = c.sizes.back();
    ASSERT_EQ(f.model().Columns(), last.columns);
    ASSERT_EQ(f.model().Rows(), last.rows);
    for (int row = 1; row <= last.rows; ++row) {
      EXPECT_EQ(f.model().RowText(row), Padded(c.rows_after[static_cast<std::size_t>(row - 1)], last.columns))
          << "row " << row;
    }
    EXPECT_EQ(f.terminal->last_frame.cells, f.model().View().cells);
  }
}

// Names reach the file system as typed: a UTF-8 letter is its glyph byte on the
// screen and in the line, and its UTF-8 bytes in the line as typed.
TEST(ScreenConsoleReadLine, LineAsTypedKeepsTheBytesSent) {
  KeyEvent e_acute = KeyEvent::Char(0x82);
  e_acute.code_point = 0xE9;
  KeyEvent box = KeyEvent::Char(0xCD);
  box.code_point = 0x2550;
  struct Case {
    const char* what;
    std::vector<KeyEvent> keys;  // then Enter
    std::string line, typed;
  } cases[] = {
      {"ASCII: the same bytes", {KeyEvent::Char('a'), KeyEvent::Char('.')}, "a.", "a."},
      {"e acute", {e_acute, KeyEvent::Char('.')}, "\x82.", "\xc3\xa9."},
      {"a three-byte character", {box, KeyEvent::Char('x')}, "\xcdx", "\xe2\x95\x90x"},
      // Backspace takes the whole character back, not one byte of it.
      {"Backspace after e acute", {KeyEvent::Char('a'), e_acute, KeyEvent::Char(8), box}, "a\xcd", "a\xe2\x95\x90"},
      {"Backspace to nothing", {e_acute, KeyEvent::Char(8), KeyEvent::Char(8)}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f({20, 5});
    for (const KeyEvent& key : c.keys) f.terminal->Key(key);
    f.terminal->Enter();
    EXPECT_EQ(f.console->ConsoleReadLine(), c.line);
    EXPECT_EQ(f.console->ConsoleLineAsTyped(), c.typed);
    EXPECT_EQ(f.model().RowText(1), Padded(c.line, 20));  // the screen keeps the glyph bytes
  }
}

// ---- Size changes on the model ----

TEST(ScreenModelResize, KeepsWhatFits) {
  struct Case {
    const char* what;
    ScreenSize to;
    std::vector<std::string> rows;
    int cursor_column, cursor_row;
    bool pending;
  } cases[] = {
      // Narrower: columns beyond the width are cut, the cursor column clamped.
      {"narrower", {3, 3}, {"abc", "ef", "xyz"}, 1, 3, true},
      // Wider and taller: everything stays; the pending scroll becomes the next row.
      {"taller", {6, 4}, {"abcd", "ef", "xyzw", ""}, 1, 4, false},
      // Shorter: the top rows go so that the cursor's row stays.
      {"shorter", {4, 2}, {"ef", "xyzw"}, 1, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScreenModel model(4, 3);
    model.Write("abcd");
    model.Write("ef");
    model.NewLine();
    model.Write("xyzw");  // bottom row full: scroll pending, cursor at column 1
    ASSERT_TRUE(model.PendingScroll());
    model.Resize(c.to.columns, c.to.rows);
    ASSERT_EQ(model.Rows(), c.to.rows);
    for (int row = 1; row <= c.to.rows; ++row) {
      EXPECT_EQ(model.RowText(row), Padded(c.rows[row - 1], c.to.columns)) << "row " << row;
    }
    EXPECT_EQ(model.CursorColumn(), c.cursor_column);
    EXPECT_EQ(model.CursorRow(), c.cursor_row);
    EXPECT_EQ(model.PendingScroll(), c.pending);
  }
}

TEST(ScreenModelResize, CursorColumnClampedOnANarrowerScreen) {
  ScreenModel model(10, 3);
  model.Write("abcdefgh");  // cursor at column 9
  model.Resize(5, 3);
  EXPECT_EQ(model.CursorColumn(), 5);
  EXPECT_EQ(model.RowText(1), "abcde");
}

// ---- Waiting for a key ----

TEST(ScreenConsoleWaitKey, Table) {
  KeyEvent release = KeyEvent::Char('r');
  release.release = true;
  const KeyEvent modifier{KeyEvent::Type::kModifierOnly, 0, 0x1D, false, false};
  struct Case {
    const char* what;
    std::vector<std::optional<KeyEvent>> keys;
    std::string expected;
  } cases[] = {
      // A key already waiting ends the wait at once.
      {"character", {KeyEvent::Char('k')}, "k"},
      // Releases and modifiers alone do not count; looks that find nothing go on.
      {"after release and modifier", {release, std::nullopt, modifier, KeyEvent::Char(' ')}, " "},
      // Keys without a character give 0 and the scan code.
      {"key without a character", {KeyEvent::NoChar(0x48)}, std::string("\0\x48", 2)},
      {"Escape counts", {KeyEvent::Char(27)}, "\x1b"},
      {"Alt chord counts", {KeyEvent::AltChar('a')}, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f({20, 5});
    for (const auto& key : c.keys) {
      if (key) {
        f.terminal->Key(*key);
      } else {
        f.terminal->Nothing();
      }
    }
    EXPECT_EQ(f.console->ConsoleWaitKey(), c.expected);
    EXPECT_EQ(f.terminal->KeysLeft(), 0u);
  }
}

// ---- Looking for Ctrl+C and Esc during a long piece of work ----

TEST(ScreenConsoleStopRequested, Table) {
  KeyEvent ctrl_c_release = KeyEvent::Char(3);
  ctrl_c_release.release = true;
  struct Case {
    const char* what;  // the fault when the row fails
    std::vector<KeyEvent> typed;
    bool stops;
    std::string then_waited;  // what the closing key wait then gives (empty: nothing kept)
  } cases[] = {
      {"Ctrl+C stops", {KeyEvent::Char(3)}, true, ""},
      {"Esc stops", {KeyEvent::Char(27)}, true, ""},
      {"Ctrl+C after other keys stops", {KeyEvent::Char('a'), KeyEvent::Char(3)}, true, "a"},
      // Other keys do not stop the work, and are not eaten: the first ends the closing wait.
      {"a letter is kept for the key wait", {KeyEvent::Char('x'), KeyEvent::Char('y')}, false, "x"},
      {"a key without a character is kept", {KeyEvent::NoChar(0x48)}, false, std::string("\0\x48", 2)},
      {"a release of Ctrl+C does not stop", {ctrl_c_release, KeyEvent::Char('k')}, false, "k"},
      {"Alt+Esc does not stop (and is kept)", {KeyEvent::AltChar(27)}, false, "\x1b"},
      {"nothing typed", {}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f({20, 5});
    for (const KeyEvent& key : c.typed) f.terminal->Key(key);
    f.terminal->Nothing();  // the look finds no further key
    EXPECT_EQ(f.console->ConsoleStopRequested(), c.stops);
    if (!c.then_waited.empty()) {
      EXPECT_EQ(f.console->ConsoleWaitKey(), c.then_waited);
    }
  }
}

// Keys typed during the work come before the keyboard's in the next read.
TEST(ScreenConsoleStopRequested, KeptKeysComeFirstInTheNextRead) {
  Fixture f({20, 5});
  f.terminal->Type("ab");
  f.terminal->Nothing();
  EXPECT_FALSE(f.console->ConsoleStopRequested());
  f.terminal->Type("c");
  f.terminal->Enter();
  EXPECT_EQ(f.console->ConsoleReadLine(), "abc");
  EXPECT_EQ(f.terminal->KeysLeft(), 0u);
}

// ---- Lines from a byte stream, shown on the screen ----

class PipeInput {
 public:
  explicit PipeInput(const std::string& bytes) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    if (write(fds[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) throw std::runtime_error("write");
    close(fds[1]);
    fd = fds[0];
  }
  ~PipeInput() { close(fd); }
  int fd;
};

TEST(ScreenConsoleLineInput, LinesAreEchoedOnTheScreen) {
  PipeInput input("in.txt\r\nab\x01" "c\n");
  auto owned = std::make_unique<ScriptedTerminal>(ScreenSize{20, 5});
  ScriptedTerminal* terminal = owned.get();
  ScreenConsole console(std::move(owned), std::make_unique<LineInput>(input.fd));
  console.ConsoleClear();
  console.ConsoleWrite("File ? ");
  EXPECT_EQ(console.ConsoleReadLine(), "in.txt");
  console.ConsoleWrite("Out ? ");
  EXPECT_EQ(console.ConsoleReadLine(), "abc");
  EXPECT_EQ(console.ConsoleReadLine(), "");  // end of input ends the line
  EXPECT_EQ(console.ConsoleWaitKey(), "");   // and the key wait, at once
  EXPECT_EQ(console.Model().RowText(1), Padded("File ? in.txt", 20));
  EXPECT_EQ(console.Model().RowText(2), Padded("Out ? abc", 20));
  EXPECT_EQ(console.Model().CursorRow(), 4);
  EXPECT_EQ(terminal->KeysLeft(), 0u);  // no key was asked of the terminal
}

}  // namespace
