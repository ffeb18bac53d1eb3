// The POSIX terminal: frames rendered for a VT-style terminal, and the real thing
// over a pseudo-terminal (raw mode set and restored, a frame written, keys read).
#include "platform/posix_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/screen_console.h"
#include "platform/cp437.h"

namespace {

// ---- A small VT screen: just what the renderer may send ----

class VtScreen {
 public:
  VtScreen(int columns, int rows) : columns_(columns), rows_(rows), cells_(Blank()) {}

  // Each byte goes to one of four paths: escape sequence, line feed, carriage return or printable
  // character, and any other control byte is a test failure. Cursor, colours and modes carry over
  // between calls, but an escape sequence has to be whole within one call, since Escape reports
  // one that runs out of bytes.
  void Feed(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1b) {
        i = Escape(bytes, i + 1);
      } else if (b == '\n') {
        LineFeed();
        ++i;
      } else if (b == '\r') {
        column_ = 1;
        ++i;
      } else if (b < 0x20 || b == 0x7f) {
        ADD_FAILURE() << "control byte " << int(b) << " sent to the terminal";
        ++i;
      } else {
        char32_t cp = b;
        // The lead byte gives the number of continuation bytes, and the mask keeps its payload
        // bits. For E2 96 91, extra is 2 and the mask 0x0F, so cp goes 0x2, 0x96, 0x2591.
        int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        if (extra > 0) cp = b & (0x3F >> extra);
        ++i;
        for (; extra > 0; --extra, ++i) cp = (cp << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3F);
        Put(cp);
      }
    }
  }

  char32_t At(int column, int row) const { return cells_[Index(column, row)].cp; }
  int Sgr(int column, int row) const { return cells_[Index(column, row)].sgr; }
  int column() const { return column_; }
  int row() const { return row_; }
  bool cursor_visible() const { return cursor_visible_; }
  bool wrap() const { return wrap_; }
  const std::vector<std::u32string>& scrollback() const { return scrollback_; }
  std::u32string RowText(int row) const {
    std::u32string text;
    for (int column = 1; column <= columns_; ++column) text.push_back(At(column, row));
    return text;
  }

 private:
  struct VtCell {
    char32_t cp = U' ';
    int sgr = 0;  // foreground * 1000 + background, 0 for the terminal's defaults
  };
  std::vector<VtCell> Blank() const { return std::vector<VtCell>(static_cast<std::size_t>(columns_ * rows_)); }
  // Columns and rows count from 1, as in the cursor sequences, while cells_ is one row-by-row
  // array from 0. On a screen 10 wide, column 3 of row 2 is cell 12.
  std::size_t Index(int column, int row) const { return static_cast<std::size_t>((row - 1) * columns_ + column - 1); }

  // Only the row moves, so a renderer that wants the start of the next line must send a carriage
  // return as well. On the bottom row the screen scrolls instead, and the cursor stays on that
  // row.
  void LineFeed() {
    if (row_ < rows_) {
      ++row_;
      return;
    }
    // The top row's text is saved before its cells are erased. The row that resize adds at the
    // bottom has colour 0, not 37040, so ExpectShows fails unless the renderer paints it, blanks
    // included.
    scrollback_.push_back(RowText(1));
    cells_.erase(cells_.begin(), cells_.begin() + columns_);
    cells_.resize(static_cast<std::size_t>(columns_ * rows_));
  }

  // The cursor stops at the last column, and a further character overwrites that cell. This
  // matches a terminal with line wrap off, which is why a write there with wrap on counts as a
  // failure.
  void Put(char32_t cp) {
    if (column_ == columns_ && wrap_) ADD_FAILURE() << "the last column was written with line wrap on";
    cells_[Index(column_, row_)] = VtCell{cp, sgr_};
    if (column_ < columns_) ++column_;
  }

  // Takes the index just after the ESC byte and returns the index where Feed goes on. Even a
  // malformed sequence returns an index past the ESC, so Feed's loop still advances after a
  // failure.
  std::size_t Escape(const std::string& bytes, std::size_t i) {
    if (i >= bytes.size() || bytes[i] != '[') {
      ADD_FAILURE() << "not a CSI sequence";
      return i;
    }
    ++i;
    bool private_mode = false;
    if (i < bytes.size() && bytes[i] == '?') {
      private_mode = true;
      ++i;
    }
    // The list starts with one 0, so params[0] exists even when no number was sent, and an omitted
    // number reads as 0. "37;40" gives {37, 40} and ";5" gives {0, 5}.
    std::vector<int> params{0};
    for (; i < bytes.size() && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';'); ++i) {
      if (bytes[i] == ';') {
        params.push_back(0);
      } else {
        params.back() = params.back() * 10 + (bytes[i] - '0');
      }
    }
    if (i >= bytes.size()) {
      ADD_FAILURE() << "sequence cut off";
      return i;
    }
    const char final_byte = bytes[i++];
    if (private_mode) {
      const bool on = final_byte == 'h';
      if (params[0] == 25) cursor_visible_ = on;
      else if (params[0] == 7) wrap_ = on;
      else ADD_FAILURE() << "private mode " << params[0];
    } else if (final_byte == 'H') {
      // The row comes first in the sequence, then the column. Zero or a missing number means 1,
      // and positions outside the screen are pulled to its edge.
      row_ = std::clamp(params[0] == 0 ? 1 : params[0], 1, rows_);
      column_ = std::clamp(params.size() > 1 && params[1] != 0 ? params[1] : 1, 1, columns_);
    } else if (final_byte == 'J' && params[0] == 2) {
      // A clear leaves the cursor where it is and adds nothing to the scrollback. Rows that should
      // be kept there have to leave by line feeds.
      cells_ = Blank();
    } else if (final_byte == 'm') {
      // Both colours start from 0 rather than from sgr_, so a sequence must name both to give 37 *
      // 1000 + 40 = 37040. Sending 37 alone would give 37000, which ExpectShows rejects.
      int foreground = 0, background = 0;
      for (int p : params) {
        if (p == 0) foreground = background = 0;
        else if ((p >= 30 && p <= 37) || (p >= 90 && p <= 97)) foreground = p;
        else if ((p >= 40 && p <= 47) || (p >= 100 && p <= 107)) background = p;
      }
      sgr_ = foreground * 1000 + background;
    } else {
      ADD_FAILURE() << "unexpected sequence ending in " << final_byte;
    }
    return i;
  }

  // The sizes must stay declared before cells_: members are initialized in this order, and the
  // constructor fills cells_ through Blank(), which reads both.
  int columns_, rows_;
  std::vector<VtCell> cells_;
  int column_ = 1, row_ = 1;
  int sgr_ = 0;
  bool cursor_visible_ = true;
  bool wrap_ = true;
  std::vector<std::u32string> scrollback_;
};

std::u32string U32(const std::string& ascii) { return std::u32string(ascii.begin(), ascii.end()); }

// A wrong cell ends only this helper, at the first mismatch. A caller that must stop as well wraps
// the call in ASSERT_NO_FATAL_FAILURE, as the random test does to avoid a failure at every later
// step.
void ExpectShows(const VtScreen& vt, const Frame& frame) {
  for (int row = 1; row <= frame.rows; ++row) {
    for (int column = 1; column <= frame.columns; ++column) {
      ASSERT_EQ(vt.At(column, row), Cp437CodePoint(frame.At(column, row).byte)) << "cell " << column << "," << row;
      ASSERT_EQ(vt.Sgr(column, row), 37040) << "cell " << column << "," << row;  // light grey on black
    }
  }
  EXPECT_EQ(vt.column(), frame.cursor_column);
  EXPECT_EQ(vt.row(), frame.cursor_row);
  EXPECT_TRUE(vt.cursor_visible());
}

// Random writes, line ends and clears: after every frame the terminal must show
// exactly the model, whichever rows were sent and whether it was scrolled.
TEST(FrameRenderer, TerminalAlwaysShowsTheModel) {
  // The fixed seed makes each run repeat the same steps, so a failure reported by round and step
  // can be reproduced.
  std::mt19937 random(12345);
  // The bytes 0x01, 0x0d and 0 must reach the terminal as glyphs, because Feed would reject or act
  // on the raw controls. The zero byte is appended separately, since building a string from a
  // literal stops at the first one.
  const std::string alphabet = std::string("abc \x01\x0d\xb0\xff") + std::string(1, '\0');
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    // Widths run from 3 to 12 and heights from 1 to 6. With a single row, each line feed scrolls.
    const int columns = 3 + static_cast<int>(random() % 10);
    const int rows = 1 + static_cast<int>(random() % 6);
    VtScreen vt(columns, rows);
    FrameRenderer renderer;
    ScreenModel model(columns, rows);
    for (int step = 0; step < 200; ++step) {
      const unsigned pick = random() % 20;
      if (pick == 0) {
        model.Clear();
      } else if (pick < 6) {
        model.NewLine();
      } else if (pick == 6) {
        model.StepBack();
      } else {
        std::string text;
        // The length runs from 0 to twice the width less one, so some texts are longer than a row.
        for (unsigned n = random() % (2 * static_cast<unsigned>(columns)); n > 0; --n) {
          text.push_back(alphabet[random() % alphabet.size()]);
        }
        model.Write(text);
      }
      vt.Feed(renderer.Render(model.View(), {columns, rows}));
      ASSERT_NO_FATAL_FAILURE(ExpectShows(vt, model.View())) << "step " << step;
    }
  }
}

// The screen before the program goes into the scrollback, and so do the rows that
// scroll off the top, in order.
TEST(FrameRenderer, ScrolledRowsLandInTheScrollback) {
  VtScreen vt(10, 4);
  // This text stands for what the shell left on the screen. The first frame must push all four
  // rows into the scrollback, blank ones too, hence the size of 4 before any line is written.
  vt.Feed("$ run");
  FrameRenderer renderer;
  ScreenModel model(10, 4);
  vt.Feed(renderer.Render(model.View(), {10, 4}));
  ASSERT_EQ(vt.scrollback().size(), 4u);
  EXPECT_EQ(vt.scrollback()[0], U32("$ run     "));
  const std::string names[] = {"", "L1", "L2", "L3", "L4", "L5", "L6", "L7", "L8", "L9"};
  for (int line = 1; line <= 9; ++line) {
    model.Write(names[line]);
    vt.Feed(renderer.Render(model.View(), {10, 4}));
    model.NewLine();
    vt.Feed(renderer.Render(model.View(), {10, 4}));
  }
  ExpectShows(vt, model.View());
  // Nine lines, each followed by a new line, need ten rows. Four fit, so L1 to L6 have scrolled
  // off after the four rows from before the program, and L1 is at index 4.
  ASSERT_EQ(vt.scrollback().size(), 4u + 6u);
  for (int line = 1; line <= 6; ++line) {
    EXPECT_EQ(vt.scrollback()[3 + static_cast<std::size_t>(line)], U32(names[line] + std::string(8, ' ')));
  }
}

TEST(FrameRenderer, UnchangedFrameSendsNoCells) {
  FrameRenderer renderer;
  ScreenModel model(20, 3);
  model.Write("hello");
  // The output is dropped on purpose: the call only makes the renderer remember this frame, so
  // that the next ones can be sent as differences.
  renderer.Render(model.View(), {20, 3});
  const std::string again = renderer.Render(model.View(), {20, 3});
  EXPECT_EQ(again.find("hello"), std::string::npos);
  model.Write("!");
  const std::string one_more = renderer.Render(model.View(), {20, 3});
  EXPECT_NE(one_more.find('!'), std::string::npos);
  EXPECT_EQ(one_more.find("hello"), std::string::npos);
}

TEST(FrameRenderer, SizeChangeRedrawsEverything) {
  FrameRenderer renderer;
  VtScreen vt(8, 3);
  ScreenModel model(10, 4);
  model.Write("abcdefghij");
  // This frame is not fed to the screen, which is still blank when the second one arrives. Any
  // cell the renderer skipped as already sent would therefore show up in ExpectShows.
  renderer.Render(model.View(), {10, 4});
  model.Resize(8, 3);
  vt.Feed(renderer.Render(model.View(), {8, 3}));
  ExpectShows(vt, model.View());
}

// ---- Over a pseudo-terminal ----

class Pty {
 public:
  // If a step fails, slave stays -1, which the tests check before going on. O_NOCTTY keeps the
  // pair from becoming the test process's controlling terminal.
  Pty(int columns, int rows) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    Resize(columns, rows);
  }
  ~Pty() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  void Resize(int columns, int rows) const {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ioctl(master, TIOCSWINSZ, &size);
  }
  void Type(const std::string& bytes) const { ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  // What the program wrote, read until `wanted` appears (or a second passes).
  std::string ReadUntil(const std::string& wanted) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    // The output of earlier calls is kept and searched too, so text that has already arrived is
    // found at once. Waiting in slices of 50 ms lets the deadline be checked again; on a timeout
    // the caller gets what there is and must check it.
    while (output.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < give_up) {
      pollfd ready{master, POLLIN, 0};
      if (poll(&ready, 1, 50) <= 0) continue;
      char buffer[4096];
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got <= 0) break;
      output.append(buffer, static_cast<std::size_t>(got));
    }
    return output;
  }
  int master = -1;
  int slave = -1;
  std::string output;
};

TEST(PosixTerminal, OverAPseudoTerminal) {
  Pty pty(20, 5);
  ASSERT_GE(pty.slave, 0) << "no pseudo-terminal";
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  ASSERT_TRUE(before.c_lflag & ICANON);  // a fresh pty is in cooked mode

  PosixTerminal::Options options;
  options.manage_signals = false;  // keep this test process's own signal handling
  PosixTerminal terminal(pty.slave, pty.slave, options);
  terminal.Setup();

  termios raw{};
  ASSERT_EQ(tcgetattr(pty.slave, &raw), 0);
  // With these modes off, Ctrl+C arrives as byte 3 instead of raising SIGINT, Enter stays 13
  // instead of becoming 10, and Ctrl+S and Ctrl+Q are not taken for flow control. The key checks
  // below depend on this.
  EXPECT_FALSE(raw.c_lflag & ECHO);
  EXPECT_FALSE(raw.c_lflag & ICANON);
  EXPECT_FALSE(raw.c_lflag & ISIG);
  EXPECT_FALSE(raw.c_iflag & IXON);
  EXPECT_FALSE(raw.c_iflag & ICRNL);
  EXPECT_EQ(raw.c_cc[VMIN], 1);

  // A frame goes out with its glyphs in UTF-8, the line wrap off.
  EXPECT_EQ(terminal.Size(), (ScreenSize{20, 5}));
  ScreenModel model(20, 5);
  model.Write("Hi\x01\xb0");
  terminal.Present(model.View());
  const std::string shown = pty.ReadUntil("Hi\u263A\u2591");
  EXPECT_NE(shown.find("Hi\u263A\u2591"), std::string::npos);
  EXPECT_NE(shown.find("\x1b[?7l"), std::string::npos);

  // Keys: a cursor key, a character, Ctrl+C as byte 3, Enter as CR, a lone ESC.
  pty.Type("\x1b[Ax\x03\r");
  // All the keys were typed in one write, so each call must take one key and leave the rest for
  // the next. The three bytes of the cursor key count as a single event.
  EXPECT_EQ(terminal.NextKey(1000), KeyEvent::NoChar(0x48));
  EXPECT_EQ(terminal.NextKey(1000), KeyEvent::Char('x'));
  EXPECT_EQ(terminal.NextKey(1000), KeyEvent::Char(3));
  EXPECT_EQ(terminal.NextKey(1000), KeyEvent::Char(13));
  EXPECT_EQ(terminal.NextKey(20), std::nullopt);  // nothing typed: the wait times out
  // A look without waiting still reads what was typed (the dialogue's look for
  // Ctrl+C during the clone file).
  pty.Type("q");
  std::optional<KeyEvent> looked;
  // A look without waiting may come before the byte has arrived, so it is repeated for up to about
  // a second (200 times 5 ms).
  for (int tries = 0; tries < 200 && !looked; ++tries) {
    looked = terminal.NextKey(0);
    if (!looked) usleep(5000);
  }
  EXPECT_EQ(looked, KeyEvent::Char('q'));
  pty.Type("\x1b");
  const auto start = std::chrono::steady_clock::now();
  // ESC also begins a cursor key's sequence, so the terminal has to decide that nothing follows.
  // The limit of 900 ms shows that it does so without using up the caller's whole second.
  EXPECT_EQ(terminal.NextKey(1000), KeyEvent::Char(27));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));

  // A size change is seen after SIGWINCH.
  pty.Resize(30, 8);
  // The pair is not this process's controlling terminal, so the resize itself sends no signal
  // here. By default SIGWINCH is ignored, so raising it does not end the test.
  raise(SIGWINCH);
  EXPECT_EQ(terminal.Size(), (ScreenSize{30, 8}));

  // Restore: the modes as before, the cursor shown, colours reset; twice is harmless.
  terminal.Restore();
  terminal.Restore();
  termios after{};
  ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
  const std::string restored = pty.ReadUntil("\x1b[?7h\x1b[?25h");
  EXPECT_NE(restored.find("\x1b[0m\x1b[?7h\x1b[?25h"), std::string::npos);
}

TEST(PosixTerminal, HangUpEndsReadsInsteadOfSpinning) {
  Pty pty(20, 5);
  ASSERT_GE(pty.slave, 0) << "no pseudo-terminal";
  PosixTerminal::Options options;
  options.manage_signals = false;
  PosixTerminal terminal(pty.slave, -1, options);
  terminal.Setup();
  close(pty.master);
  // Marks the descriptor as closed, so that the destructor does not close the same number again.
  pty.master = -1;
  // After the hang-up a read is answered as Enter. The second call checks that this goes on, so a
  // dialogue waiting for keys keeps getting answers.
  EXPECT_EQ(terminal.NextKey(1000), KeyEvent::Char(13));
  EXPECT_EQ(terminal.NextKey(1000), KeyEvent::Char(13));
}

}  // namespace
