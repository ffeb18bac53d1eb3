#include "platform/posix_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/cp437.h"
#include "platform/signals.h"

namespace {

// ---- Process-wide state that RestoreTerminal puts back ----

struct termios g_saved_modes;
struct termios g_raw_modes;             // what Setup (and a continue) sets on g_key_fd
volatile sig_atomic_t g_key_fd = -1;
volatile sig_atomic_t g_out_fd = -1;
volatile sig_atomic_t g_raw_mode = 0;    // g_saved_modes must go back on g_key_fd
volatile sig_atomic_t g_want_raw = 0;    // the keyboard is in use: a continue makes it raw again
volatile sig_atomic_t g_drawn = 0;       // frames went to g_out_fd: reset wrap, cursor, colours
volatile sig_atomic_t g_resized = 0;     // SIGWINCH came
volatile sig_atomic_t g_mid_line = 0;    // the cursor is not at the start of an empty row
volatile sig_atomic_t g_screen_lost = 0; // stopped and continued: the picture must be drawn again

void OnWindowChange(int) { g_resized = 1; }

// No echo, no line editing, no signal keys, no flow control, 8-bit bytes.
struct termios RawModes(struct termios modes) {
  modes.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  modes.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  modes.c_cflag |= CS8;
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  return modes;
}

// After a stop: the keyboard raw again and the picture marked for a redraw (which
// the main loop makes). When the stop had put the terminal back, its modes are
// read again first: the user may have changed them meanwhile, and they are what
// the end puts back. Async-signal-safe.
void ResumeTerminal() noexcept {
  // Continued in the background (bg): the terminal is the shell's, and stays so
  // until the continue that brings the program back to the foreground (fg).
  const int fd = g_key_fd >= 0 ? g_key_fd : g_out_fd;
  if (fd >= 0 && tcgetpgrp(fd) != getpgrp()) return;
  if (g_want_raw && g_key_fd >= 0) {
    if (!g_raw_mode) {
      struct termios now;
      if (tcgetattr(g_key_fd, &now) == 0) {
        g_saved_modes = now;
        g_raw_modes = RawModes(now);
      }
    }
    // Also after a SIGSTOP, which put nothing back: the shell may have set its own modes.
    if (tcsetattr(g_key_fd, TCSANOW, &g_raw_modes) == 0) g_raw_mode = 1;
  }
  g_resized = 1;  // the size may have changed while stopped (no SIGWINCH reaches a stopped program)
  g_screen_lost = 1;
}

void WriteAll(int fd, const char* data, std::size_t size) noexcept {
  while (size > 0) {
    const ssize_t put = write(fd, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd wait{fd, POLLOUT, 0};
      poll(&wait, 1, 100);
      continue;
    }
    if (put <= 0) return;
    data += put;
    size -= static_cast<std::size_t>(put);
  }
}

// ---- Rendering ----

void AppendNumber(std::string& out, int number) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0 && count < 11);
  while (count > 0) out.push_back(digits[--count]);
}

void AppendCursorTo(std::string& out, int row, int column) {
  out += "\x1b[";
  AppendNumber(out, row);
  out.push_back(';');
  AppendNumber(out, column);
  out.push_back('H');
}

// The console palette orders blue, green, red (bits 0, 1, 2); ANSI orders red,
// green, blue.
int AnsiColour(int console_colour) {
  return ((console_colour & 1) << 2) | (console_colour & 2) | ((console_colour & 4) >> 2);
}

void AppendColour(std::string& out, unsigned char colour) {
  const int foreground = colour & 0x0F;
  const int background = colour >> 4;
  out += "\x1b[0;";
  AppendNumber(out, (foreground & 8 ? 90 : 30) + AnsiColour(foreground));
  out.push_back(';');
  AppendNumber(out, (background & 8 ? 100 : 40) + AnsiColour(background));
  out.push_back('m');
}

std::uint64_t RowHash(const Frame& frame, int row) {
  std::uint64_t hash = 1469598103934665603ull;
  for (int column = 1; column <= frame.columns; ++column) {
    const Cell& cell = frame.At(column, row);
    hash = (hash ^ cell.byte) * 1099511628211ull;
    hash = (hash ^ cell.colour) * 1099511628211ull;
  }
  return hash;
}

bool SameRow(const Frame& a, int row_a, const Frame& b, int row_b) {
  return std::equal(&a.At(1, row_a), &a.At(1, row_a) + a.columns, &b.At(1, row_b));
}

// How many rows to scroll the shown frame up so that as many rows as possible
// already show what `next` holds; 0 when scrolling gains nothing. Both frames have
// the same size.
int BestScroll(const Frame& shown, const Frame& next) {
  const int rows = next.rows;
  std::vector<std::uint64_t> old_hash(static_cast<std::size_t>(rows)), new_hash(static_cast<std::size_t>(rows));
  for (int row = 1; row <= rows; ++row) {
    old_hash[static_cast<std::size_t>(row - 1)] = RowHash(shown, row);
    new_hash[static_cast<std::size_t>(row - 1)] = RowHash(next, row);
  }
  auto matches = [&](int shift) {
    int count = 0;
    for (int row = 1; row + shift <= rows; ++row) {
      if (new_hash[static_cast<std::size_t>(row - 1)] == old_hash[static_cast<std::size_t>(row - 1 + shift)] &&
          SameRow(next, row, shown, row + shift)) {
        ++count;
      }
    }
    return count;
  };
  int best_shift = 0;
  int best_matches = matches(0);
  for (int shift = 1; shift < rows; ++shift) {
    if (rows - shift <= best_matches) break;  // cannot do better any more
    const int count = matches(shift);
    if (count > best_matches) {
      best_matches = count;
      best_shift = shift;
    }
  }
  return best_shift;
}

}  // namespace

std::string FrameRenderer::Render(const Frame& frame, ScreenSize terminal) {
  std::string out = "\x1b[?25l";
  const int rows = std::min(frame.rows, terminal.rows);
  const int columns = std::min(frame.columns, terminal.columns);
  std::vector<bool> whole_row(static_cast<std::size_t>(frame.rows) + 1, false);

  const bool full = !valid_ || shown_.columns != frame.columns || shown_.rows != frame.rows ||
                    !(shown_terminal_ == terminal) || frame.columns != terminal.columns ||
                    frame.rows != terminal.rows;
  if (full) {
    out += "\x1b[?7l";  // line wrap off: a full last column must not wrap or scroll
    if (first_) {
      // The old screen up into the scrollback.
      AppendCursorTo(out, terminal.rows, 1);
      out.append(static_cast<std::size_t>(terminal.rows), '\n');
      first_ = false;
    }
    out += "\x1b[0m\x1b[2J";
    std::fill(whole_row.begin(), whole_row.end(), true);
  } else if (const int shift = BestScroll(shown_, frame); shift > 0) {
    AppendCursorTo(out, frame.rows, 1);
    out.append(static_cast<std::size_t>(shift), '\n');
    const auto moved = static_cast<std::ptrdiff_t>(shift) * shown_.columns;
    std::move(shown_.cells.begin() + moved, shown_.cells.end(), shown_.cells.begin());
    for (int row = frame.rows - shift + 1; row <= frame.rows; ++row) whole_row[static_cast<std::size_t>(row)] = true;
  }

  int colour = -1;
  for (int row = 1; row <= rows; ++row) {
    int first = 1;
    int last = columns;
    if (!whole_row[static_cast<std::size_t>(row)]) {
      while (first <= columns && frame.At(first, row) == shown_.At(first, row)) ++first;
      if (first > columns) continue;
      while (frame.At(last, row) == shown_.At(last, row)) --last;
    }
    AppendCursorTo(out, row, first);
    for (int column = first; column <= last; ++column) {
      const Cell& cell = frame.At(column, row);
      if (cell.colour != colour) {
        colour = cell.colour;
        AppendColour(out, cell.colour);
      }
      out += Cp437Utf8(cell.byte);
    }
  }

  AppendCursorTo(out, std::min(frame.cursor_row, std::max(rows, 1)), std::min(frame.cursor_column, std::max(columns, 1)));
  if (frame.cursor_visible) out += "\x1b[?25h";

  shown_ = frame;
  shown_terminal_ = terminal;
  valid_ = true;
  return out;
}

// ---- PosixTerminal ----

PosixTerminal::PosixTerminal(int key_fd, int out_fd) : PosixTerminal(key_fd, out_fd, Options{}) {}

PosixTerminal::PosixTerminal(int key_fd, int out_fd, Options options)
    : key_fd_(key_fd), out_fd_(out_fd), options_(options) {}

PosixTerminal::~PosixTerminal() {
  Restore();
  if (options_.close_key_fd && key_fd_ >= 0) close(key_fd_);
}

void PosixTerminal::Setup() {
  if (key_fd_ >= 0 && isatty(key_fd_) && !g_raw_mode) {
    struct termios modes;
    if (tcgetattr(key_fd_, &modes) == 0) {
      g_saved_modes = modes;
      g_raw_modes = RawModes(modes);
      g_key_fd = key_fd_;
      // TCSANOW keeps the keys typed before: they count.
      if (tcsetattr(key_fd_, TCSANOW, &g_raw_modes) == 0) {
        g_raw_mode = 1;
        g_want_raw = 1;
      }
    }
  }
  if (out_fd_ >= 0) {
    g_out_fd = out_fd_;
    struct sigaction action {};
    action.sa_handler = OnWindowChange;
    sigemptyset(&action.sa_mask);
    // A waiting poll wakes up all the same (poll is never restarted) and the size
    // is read again; a call that may be restarted, such as the open of a FIFO
    // that waits for its writer, is not broken by a change of size.
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, nullptr);
  }
  if (options_.manage_signals) {
    // With a keyboard, Ctrl+C is a key and SIGINT from elsewhere never breaks
    // the dialogue; without one, what the signals do is left to the program.
    if (key_fd_ >= 0) InstallSignalHandlers(true);
    AddSignalCleanup(RestoreTerminal);
    // Ctrl+Z is a key too (ignored); a SIGTSTP from elsewhere puts the terminal
    // back before the stop, and the continue takes it again.
    InstallStopHandlers(RestoreTerminal, ResumeTerminal);
    static bool at_exit_registered = false;
    if (!at_exit_registered) {
      at_exit_registered = true;
      std::atexit([] { RestoreTerminal(); });
    }
  }
}

ScreenSize PosixTerminal::Size() {
  if (!size_known_ || g_resized) {
    g_resized = 0;
    size_ = ScreenSize{80, 25};
    struct winsize window {};
    const int fd = out_fd_ >= 0 ? out_fd_ : key_fd_;
    if (fd >= 0 && ioctl(fd, TIOCGWINSZ, &window) == 0 && window.ws_col > 0 && window.ws_row > 0) {
      size_ = ScreenSize{window.ws_col, window.ws_row};
    }
    size_known_ = true;
  }
  return size_;
}

bool PosixTerminal::ScreenLost() { return g_screen_lost != 0; }

void PosixTerminal::Present(const Frame& frame) {
  if (out_fd_ < 0) return;
  // Nothing that restores the terminal may cut in while a frame goes out.
  const SignalHold hold;
  if (g_screen_lost) {
    g_screen_lost = 0;
    // Put back by a stop: the shell wrote below the picture. Its lines go into
    // the scrollback with the old picture, as at the start; otherwise the whole
    // picture is drawn again over whatever stands there.
    if (g_drawn) renderer_.Invalidate();
    else renderer_.Restart();
  }
  const std::string bytes = renderer_.Render(frame, Size());
  bool mid_line = frame.cursor_column != 1;
  for (int column = 1; column <= frame.columns && !mid_line; ++column) {
    mid_line = frame.At(column, frame.cursor_row).byte != ' ';
  }
  g_mid_line = mid_line ? 1 : 0;
  g_out_fd = out_fd_;
  g_drawn = 1;
  WriteAll(out_fd_, bytes.data(), bytes.size());
}

std::optional<KeyEvent> PosixTerminal::NextKey(int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  if (std::optional<KeyEvent> key = decoder_.Take()) return key;
  if (hung_up_) return KeyEvent::Char(13);
  if (key_fd_ < 0) {
    poll(nullptr, 0, timeout_ms);
    return std::nullopt;
  }
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (bool looked = false;; looked = true) {
    const Clock::time_point now = Clock::now();
    const Clock::time_point escape_deadline = last_byte_ + std::chrono::milliseconds(options_.escape_delay_ms);
    if (decoder_.Pending() && now >= escape_deadline) {
      decoder_.Timeout();
      if (std::optional<KeyEvent> key = decoder_.Take()) return key;
    }
    if (now >= deadline && looked) return std::nullopt;  // a timeout of 0 still looks once
    const Clock::time_point wake = decoder_.Pending() ? std::min(deadline, escape_deadline) : deadline;
    const auto wait_us = std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::microseconds>(wake - now).count());
    pollfd ready{key_fd_, POLLIN, 0};
    const int got = poll(&ready, 1, static_cast<int>((wait_us + 999) / 1000));
    if (got < 0) {
      if (errno == EINTR) return std::nullopt;  // a signal (a size change): let the caller look
      hung_up_ = true;
      return KeyEvent::Char(13);
    }
    if (got == 0) continue;
    if ((ready.revents & POLLIN) == 0) {
      hung_up_ = true;  // POLLHUP / POLLERR / POLLNVAL without data
      return KeyEvent::Char(13);
    }
    unsigned char bytes[256];
    const ssize_t count = read(key_fd_, bytes, sizeof bytes);
    if (count < 0 && errno == EINTR) return std::nullopt;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (count <= 0) {
      hung_up_ = true;
      return KeyEvent::Char(13);
    }
    last_byte_ = Clock::now();
    for (ssize_t i = 0; i < count; ++i) decoder_.Feed(bytes[i]);
    if (std::optional<KeyEvent> key = decoder_.Take()) return key;
  }
}

void PosixTerminal::Restore() {
  g_want_raw = 0;  // for good: a later continue leaves the terminal alone
  RestoreTerminal();
  renderer_.Invalidate();
}

void RestoreTerminal() noexcept {
  if (g_drawn) {
    g_drawn = 0;
    // The shell goes on below the last picture, on a row of its own.
    static const char kReset[] = "\x1b[0m\x1b[?7h\x1b[?25h\r\n";
    if (g_out_fd >= 0) WriteAll(g_out_fd, kReset, sizeof kReset - (g_mid_line ? 1 : 3));
  }
  if (g_raw_mode) {
    g_raw_mode = 0;
    tcsetattr(g_key_fd, TCSANOW, &g_saved_modes);
  }
}
