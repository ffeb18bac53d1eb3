// The console without a screen: lines from a byte stream, plain text out.
#include "console/plain_console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/clock.h"
#include "run/clone_run.h"
#include "support/scripted_terminal.h"
#include "support/temp_workdir.h"

namespace {

// The read end of a pipe that already holds the bytes, closed for writing.
class PipeInput {
 public:
  explicit PipeInput(const std::string& bytes) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    // Every input here fits in the pipe's buffer (64 KiB on Linux).
    if (write(fds[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      throw std::runtime_error("write");
    }
    close(fds[1]);
    fd = fds[0];
  }
  ~PipeInput() { close(fd); }
  int fd;
};

// A file that collects the output.
class OutputFile {
 public:
  OutputFile() {
    file_ = std::tmpfile();
    if (file_ == nullptr) throw std::runtime_error("tmpfile");
    fd = fileno(file_);
  }
  ~OutputFile() { std::fclose(file_); }
  std::string Text() const {
    std::string text;
    char buffer[4096];
    for (off_t at = 0;;) {
      const ssize_t got = pread(fd, buffer, sizeof buffer, at);
      if (got <= 0) return text;
      text.append(buffer, static_cast<std::size_t>(got));
      at += got;
    }
  }
  int fd;

 private:
  std::FILE* file_;
};

std::vector<std::string> ReadLines(const std::string& input, int count) {
  PipeInput pipe_input(input);
  LineInput lines(pipe_input.fd);
  std::vector<std::string> got;
  for (int i = 0; i < count; ++i) got.push_back(lines.ReadLine());
  return got;
}

TEST(LineInput, LineEnds) {
  struct Case {
    const char* what;
    std::string input;
    std::vector<std::string> lines;  // then one more read, which must be empty (end of input)
  } cases[] = {
      {"LF", "a\nb\n", {"a", "b"}},
      {"CR", "a\rb\r", {"a", "b"}},
      // CR LF is one line end, not two.
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      // LF CR is two line ends.
      {"LF CR", "a\n\rb", {"a", "", "b"}},
      {"empty lines", "\n\r\n\n", {"", "", ""}},
      // The end of the input ends the last line.
      {"no final line end", "abc", {"abc"}},
      // Bytes below 32 are dropped like ignored keys (Backspace too); 127 and up are kept.
      {"control bytes", "a\tb\x08" "c\x1b\x03\x7f\xe9\n", {"abc\x7f\xe9"}},
      {"NUL", std::string("x\0y\n", 4), {"xy"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> expected = c.lines;
    expected.push_back("");
    EXPECT_EQ(ReadLines(c.input, static_cast<int>(expected.size())), expected);
  }
}

// The end of the input is no line; a last line without its line end is one.
TEST(LineInput, EndedOnlyWhereNoLineWasLeft) {
  struct Case {
    std::string input;
    std::vector<bool> ended;  // after each read
  } cases[] = {
      {"", {true, true}},
      {"a\n", {false, true}},
      {"a\r\n", {false, true}},   // the LF belongs to the CR's line
      {"\n", {false, true}},       // an empty line is an answer
      {"a\nb", {false, false, true}},
      {"\x01\x02", {false, true}},  // a line of dropped bytes is a line
  };
  for (const Case& c : cases) {
    PipeInput pipe_input(c.input);
    LineInput lines(pipe_input.fd);
    for (std::size_t k = 0; k < c.ended.size(); ++k) {
      lines.ReadLine();
      EXPECT_EQ(lines.Ended(), c.ended[k]) << "read " << k + 1 << " of '" << c.input << "'";
    }
  }
}

// A script whose lines end before the dialogue's last answer: the run ends with
// status 1 and no clone file (once it wrote the hidden .KRT, or o.KRT with no
// clone, and reported success).
TEST(PlainConsole, EndOfInputAtAPromptIsNoAnswer) {
  const std::string sample = std::string(ORBCLONE_SOURCE_DIR) + "/samples/eros_6.txt";
  struct Case {
    std::string lines;
    int status;
    const char* written;  // the clone file, or nullptr
  } cases[] = {
      {"", 1, nullptr},
      {sample + "\n", 1, nullptr},
      {sample + "\no\n", 1, nullptr},
      {sample + "\no\n5", 0, "o.KRT"},  // the last line needs no line end
      {sample + "\n\n0\n", 0, ".KRT"},  // an empty name typed is taken as typed
  };
  for (const Case& c : cases) {
    TempWorkdir dir;
    PipeInput pipe_input(c.lines);
    OutputFile out;
    PlainConsole console(out.fd, std::make_unique<LineInput>(pipe_input.fd));
    FixedClock clock(TimeOfDay{1, 2, 3, 4});
    EXPECT_EQ(CloneRun(console, clock), c.status) << c.lines;
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      if (name != "JPLDAT.TMP") files.push_back(name);
    }
    if (c.written == nullptr) {
      EXPECT_TRUE(files.empty()) << c.lines << ": " << files.front();
      EXPECT_NE(out.Text().find("No answer (end of input), no clone file was written\n"), std::string::npos)
          << out.Text();
    } else {
      EXPECT_EQ(files, std::vector<std::string>{c.written}) << c.lines;
    }
  }
}

TEST(LineInput, AtMostTenThousandBytesALine) {
  const std::string long_line = std::string(10000, 'x') + "yz";
  EXPECT_EQ(ReadLines(long_line + "\nnext\n", 2), (std::vector<std::string>{std::string(10000, 'x'), "next"}));
  // Dropped control bytes do not count towards the limit.
  EXPECT_EQ(ReadLines(std::string(50, '\t') + std::string(10000, 'x') + "\n", 1)[0], std::string(10000, 'x'));
}

TEST(LineInput, KeyWaitTakesOneByteAndEndsAtOnceAtTheEnd) {
  PipeInput pipe_input("name\r\nkq");
  LineInput lines(pipe_input.fd);
  EXPECT_EQ(lines.ReadLine(), "name");
  EXPECT_EQ(lines.WaitKey(), "k");  // the LF of CR LF belongs to the line
  EXPECT_EQ(lines.WaitKey(), "q");
  EXPECT_EQ(lines.WaitKey(), "");
  EXPECT_EQ(lines.WaitKey(), "");
}

TEST(PlainConsole, WritesTheDialoguePlainly) {
  PipeInput pipe_input("in.txt\r\n7\r\n");
  OutputFile out;
  PlainConsole console(out.fd, std::make_unique<LineInput>(pipe_input.fd));
  console.ConsoleClear();
  console.ConsoleWrite("Input ? ");
  EXPECT_EQ(console.ConsoleReadLine(), "in.txt");
  console.ConsoleWrite("Count ? ");
  EXPECT_EQ(console.ConsoleReadLine(), "7");
  console.ConsoleNewLine();
  console.ConsoleClear();
  console.ConsoleWrite("A\rB");  // bytes go out as they are
  console.ConsoleWrite("");
  EXPECT_EQ(console.ConsoleWaitKey(), "");
  EXPECT_EQ(out.Text(), "Input ? in.txt\nCount ? 7\n\nA\rB");
}

// Terminal keys with plain output: the line is edited in memory and written at its end.
// The terminal hands out `keys` and is never drawn on.
std::unique_ptr<ScriptedTerminal> KeysOnly(const std::vector<KeyEvent>& keys) {
  auto terminal = std::make_unique<ScriptedTerminal>(ScreenSize{80, 25});
  for (const KeyEvent& key : keys) terminal->Key(key);
  return terminal;
}

TEST(PlainConsole, TerminalKeysEditTheLine) {
  OutputFile out;
  std::vector<KeyEvent> keys;
  for (char c : std::string("abc")) keys.push_back(KeyEvent::Char(static_cast<unsigned char>(c)));
  keys.push_back(KeyEvent::Char(8));
  keys.push_back(KeyEvent::Char(27));
  keys.push_back(KeyEvent::NoChar(0x48));
  keys.push_back(KeyEvent::AltChar('q'));
  keys.push_back(KeyEvent::Char(8));
  keys.push_back(KeyEvent::Char(8));
  keys.push_back(KeyEvent::Char(8));  // on an empty line: nothing
  keys.push_back(KeyEvent::Char('d'));
  keys.push_back(KeyEvent::Char(13));
  keys.push_back(KeyEvent::NoChar(0x3B));
  auto script = KeysOnly(keys);
  ScriptedTerminal* terminal = script.get();
  PlainConsole console(out.fd, std::move(script));
  console.ConsoleWrite("? ");
  EXPECT_EQ(console.ConsoleReadLine(), "d");
  EXPECT_EQ(console.ConsoleWaitKey(), std::string("\0\x3B", 2));
  EXPECT_EQ(out.Text(), "? d\n");
  EXPECT_EQ(terminal->presents, 0);
}

TEST(PlainConsole, TerminalKeysLineHoldsAtMostTenThousandBytes) {
  OutputFile out;
  std::vector<KeyEvent> keys(10001, KeyEvent::Char('x'));
  keys.push_back(KeyEvent::Char(13));
  PlainConsole console(out.fd, KeysOnly(keys));
  EXPECT_EQ(console.ConsoleReadLine(), std::string(10000, 'x'));
}

}  // namespace
