// PosixTerminal: the Terminal on a POSIX terminal device.
//
// Keys: read from key_fd (the controlling terminal, /dev/tty, even when stdin is
// redirected), switched to raw mode by Setup: no echo, no line editing, no signal
// keys (Ctrl+C arrives as byte 3), no flow control (Ctrl+S, Ctrl+Q arrive as bytes).
// The bytes go through a KeyDecoder.
//
// Screen: drawn on out_fd, on the normal screen (no alternate screen, so the last
// picture stays readable after the program ends). The screen's previous content is
// first scrolled into the terminal's scrollback; after that only the rows that
// changed are sent, and a frame that is the previous one moved up is made by
// scrolling the terminal, so scrolled-off rows also land in the scrollback. Each
// frame goes out as one buffer. Line wrap is off while the program runs.
//
// Size: TIOCGWINSZ, read again after SIGWINCH (whose handler only sets a flag).
//
// Stop and continue: a SIGTSTP puts the terminal back (RestoreTerminal) before the
// process stops; after the continue the keyboard is raw again and ScreenLost says
// that the picture must be drawn again, which the next Present does in full.
//
// One PosixTerminal at a time may be set up: the state that RestoreTerminal puts
// back is process-wide.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/key_decoder.h"
#include "platform/terminal.h"

// Turns frames into the bytes that update a VT-style terminal (UTF-8, code page 437
// glyphs, SGR colours, CUP positioning, line wrap off).
class FrameRenderer {
 public:
  // The bytes that take a terminal of the given size from the last rendered frame to
  // `frame`. The first call (and the first after Invalidate or a size change) draws
  // everything; the very first also scrolls the terminal's old content away first.
  std::string Render(const Frame& frame, ScreenSize terminal);
  // The terminal's content is unknown: the next Render draws everything.
  void Invalidate() { valid_ = false; }
  // As at the very first Render: the terminal's content is scrolled away, then
  // everything is drawn.
  void Restart() {
    valid_ = false;
    first_ = true;
  }

 private:
  Frame shown_;
  ScreenSize shown_terminal_;
  bool valid_ = false;
  bool first_ = true;
};

class PosixTerminal : public Terminal {
 public:
  struct Options {
    // Setup installs the signal handlers with SIGINT ignored when there is a
    // keyboard, and registers RestoreTerminal as a signal cleanup and at exit.
    bool manage_signals = true;
    // The terminal closes key_fd when it goes.
    bool close_key_fd = false;
    // How long a lone ESC waits for the rest of a sequence.
    int escape_delay_ms = 50;
  };

  // key_fd: the keyboard, or -1 for none. out_fd: the screen, or -1 for none.
  PosixTerminal(int key_fd, int out_fd);
  PosixTerminal(int key_fd, int out_fd, Options options);
  ~PosixTerminal() override;

  void Setup() override;
  ScreenSize Size() override;
  void Present(const Frame& frame) override;
  // True from a continue after a stop (SIGTSTP, SIGSTOP) until the next Present,
  // which draws the whole frame again.
  bool ScreenLost() override;
  // Without a keyboard this only waits. Once the keyboard is gone (the terminal
  // hung up) every call gives Enter at once, so reads and key waits end.
  std::optional<KeyEvent> NextKey(int timeout_ms) override;

  // RestoreTerminal for good (a later continue takes nothing again), and the
  // next frame is drawn in full.
  void Restore();

 private:
  int key_fd_;
  int out_fd_;
  Options options_;
  FrameRenderer renderer_;
  KeyDecoder decoder_;
  std::chrono::steady_clock::time_point last_byte_{};
  ScreenSize size_{};
  bool size_known_ = false;
  bool hung_up_ = false;
};

// Puts the terminal back as it was before Setup: the saved terminal modes, the
// cursor shown, colours reset, line wrap on, the cursor on a fresh line. Does
// nothing when there is nothing to restore, so calling it again is harmless.
// Async-signal-safe.
void RestoreTerminal() noexcept;
