// Console: the six console operations that every stage writes and reads through.
// Implementations: ScreenConsole (the screen model drawn on a terminal),
// PlainConsole (plain text when there is no terminal), SilentConsole (below) and
// test doubles.
#pragma once

#include <optional>
#include <string>
#include <string_view>

class Console {
 public:
  virtual ~Console() = default;
  // Once, at program start, before any other operation.
  virtual void ConsoleSetup() = 0;
  // Blank the whole screen; the cursor goes home.
  virtual void ConsoleClear() = 0;
  // Write the bytes at the cursor without ending the line. Every byte is shown
  // as a glyph; none acts as a control.
  virtual void ConsoleWrite(std::string_view text) = 0;
  // End the current line.
  virtual void ConsoleNewLine() = 0;
  // Read one typed line: 0 to 10000 bytes, without its line end.
  virtual std::string ConsoleReadLine() = 0;
  // Wait for a key: one character byte, or the two bytes 0 and a scan code for a
  // key without a character.
  virtual std::string ConsoleWaitKey() = 0;

  // Beyond the six: the last line ConsoleReadLine returned, as the bytes the
  // keyboard sent (the terminal's encoding, UTF-8), where the console has them;
  // nothing where the line is those bytes. The line itself holds the glyph bytes
  // (code page 437) that the screen shows; a name handed to the file system is
  // taken from this form.
  virtual std::optional<std::string> ConsoleLineAsTyped() { return std::nullopt; }

  // Beyond the six: asked between the steps of a long piece of work (the clone
  // file), never waiting. True when Ctrl+C or Esc was typed since the last look;
  // other keys typed meanwhile are kept for the next read or key wait. A console
  // without a keyboard says false.
  virtual bool ConsoleStopRequested() { return false; }

  // Beyond the six: true when the last ConsoleReadLine met the end of the input
  // (a script's lines on stdin that ended) before any byte of a line: there was no
  // answer, only the empty text returned in its place. A keyboard never ends.
  virtual bool ConsoleInputEnded() { return false; }
};

// The console of stages run where nothing may be shown (the Python module, the
// benchmarks): every write is dropped, a read gives an empty line and a key wait
// returns at once with no key.
class SilentConsole : public Console {
 public:
  void ConsoleSetup() override {}
  void ConsoleClear() override {}
  void ConsoleWrite(std::string_view) override {}
  void ConsoleNewLine() override {}
  std::string ConsoleReadLine() override { return std::string(); }
  std::string ConsoleWaitKey() override { return std::string(); }
};
