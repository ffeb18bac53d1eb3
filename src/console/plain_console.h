// The console without a screen: lines from a byte stream (stdin of a script) and
// plain text output (when neither stdout nor stderr is a terminal).
//
// Key source and output are independent: LineInput also feeds a ScreenConsole
// (stdin lines, screen output), and PlainConsole also takes keys from a terminal
// (terminal keys, plain output).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/line_editing.h"
#include "core/console.h"
#include "platform/terminal.h"

// Lines and single bytes read from a file descriptor.
class LineInput {
 public:
  explicit LineInput(int fd) : fd_(fd) {}

  // One line. It ends at LF or CR (CR followed by LF counts once) or at the end
  // of the input. Bytes below 32 are dropped, like ignored keys; bytes after the
  // 10000th kept one are dropped up to the line end.
  std::string ReadLine();
  // True when the last ReadLine found the end of the input before any byte of a
  // line (a last line without its line end is a line).
  bool Ended() const { return ended_; }
  // One byte of input, any byte; at the end of the input, nothing (at once).
  std::string WaitKey();

 private:
  // The next byte, or -1 at the end of the input (or on a read error).
  int NextByte();

  int fd_;
  char buffer_[4096];
  std::size_t position_ = 0;
  std::size_t length_ = 0;
  bool at_end_ = false;
  bool after_cr_ = false;  // the last line ended with CR: a following LF belongs to it
  bool ended_ = false;     // the last ReadLine found no line
};

class PlainConsole : public Console {
 public:
  // The console text goes to out_fd as it is (a line end is "\n", a clear writes
  // nothing); keys from a terminal's keyboard.
  PlainConsole(int out_fd, std::unique_ptr<Terminal> keys);
  // The same output; lines from a byte stream.
  PlainConsole(int out_fd, std::unique_ptr<LineInput> lines);
  ~PlainConsole() override;

  void ConsoleSetup() override;
  void ConsoleClear() override;
  void ConsoleWrite(std::string_view text) override;
  void ConsoleNewLine() override;
  // The line typed or read is written out with its "\n" when it ends.
  std::string ConsoleReadLine() override;
  std::string ConsoleWaitKey() override;
  // With a terminal's keyboard: Ctrl+C or Esc typed so far (other keys are kept).
  bool ConsoleStopRequested() override;
  // With a terminal's keyboard: the last line in the bytes typed (UTF-8).
  std::optional<std::string> ConsoleLineAsTyped() override;
  // With lines from a byte stream: the stream ended before the last line.
  bool ConsoleInputEnded() override { return lines_ && lines_->Ended(); }

 private:
  // How long one look for a key waits (a look that finds none simply looks again).
  static constexpr int kKeyPollMilliseconds = 50;

  void Emit(std::string_view bytes);

  int out_fd_;
  std::unique_ptr<Terminal> keys_;
  std::unique_ptr<LineInput> lines_;
  KeyQueue key_queue_;  // keys_'s keys, with those typed during a long piece of work
  TypedLine typed_;     // the last line read from the keyboard
};
