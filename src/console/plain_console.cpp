/*
 * Reads lines and keys and sends text straight to a file descriptor, keeping no picture of a
 * screen. A PlainConsole is built with either keys_ or lines_, and the null one decides which path
 * a read, a key wait or a stop check takes. LineInput serves ReadLine and WaitKey from one buffer,
 * so both consume the same bytes in order and share after_cr_.
 */
#include "console/plain_console.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

// ---- LineInput ----

int LineInput::NextByte() {
  // Both positions start at 0, so the first call reads; after a signal or a wait the buffer is
  // still drained and the loop tries again.
  while (position_ == length_) {
    if (at_end_) return -1;
    const ssize_t got = read(fd_, buffer_, sizeof buffer_);
    if (got > 0) {
      position_ = 0;
      length_ = static_cast<std::size_t>(got);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A non-blocking descriptor has nothing yet; sleeping in poll without a timeout avoids
      // spinning on read.
      pollfd wait{fd_, POLLIN, 0};
      poll(&wait, 1, -1);
    } else {
      at_end_ = true;
    }
  }
  // The unsigned cast makes byte 0xFF come back as 255, not as the -1 of the end.
  return static_cast<unsigned char>(buffer_[position_++]);
}

std::string LineInput::ReadLine() {
  std::string line;
  int byte = NextByte();
  // The LF is skipped here, not right after the CR, so that a finished line need not wait for
  // another byte: "ab\r\ncd" gives "ab" at the CR, then "cd".
  if (after_cr_ && byte == '\n') byte = NextByte();
  after_cr_ = false;
  ended_ = byte < 0;
  for (;; byte = NextByte()) {
    if (byte < 0 || byte == '\n') return line;
    if (byte == '\r') {
      after_cr_ = true;
      return line;
    }
    if (byte >= 32 && line.size() < kMaxLineBytes) line.push_back(static_cast<char>(byte));
  }
}

std::string LineInput::WaitKey() {
  int byte = NextByte();
  if (after_cr_ && byte == '\n') byte = NextByte();
  after_cr_ = false;
  if (byte < 0) return std::string();
  return std::string(1, static_cast<char>(byte));
}

// ---- PlainConsole ----

PlainConsole::PlainConsole(int out_fd, std::unique_ptr<Terminal> keys) : out_fd_(out_fd), keys_(std::move(keys)) {}

PlainConsole::PlainConsole(int out_fd, std::unique_ptr<LineInput> lines)
    : out_fd_(out_fd), lines_(std::move(lines)) {}

PlainConsole::~PlainConsole() = default;

void PlainConsole::Emit(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = write(out_fd_, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;  // nowhere to write: the text is lost, the run goes on
    // write may take only a part: with 4 of 10 bytes put, 6 stay for the next turn.
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

void PlainConsole::ConsoleSetup() {
  // Without a keyboard there is nothing to set up; the program's own signal
  // handling stays as it is.
  if (keys_) keys_->Setup();
}

void PlainConsole::ConsoleClear() {}

void PlainConsole::ConsoleWrite(std::string_view text) { Emit(text); }

void PlainConsole::ConsoleNewLine() { Emit("\n"); }

std::string PlainConsole::ConsoleReadLine() {
  std::string line;
  if (lines_) {
    line = lines_->ReadLine();
  } else {
    typed_.Clear();
    for (;;) {
      const std::optional<KeyEvent> key = key_queue_.Next(*keys_, kKeyPollMilliseconds);
      if (key && typed_.Take(*key) == TypedLine::Change::kEnded) break;
    }
    line = typed_.Line();
  }
  // Added and then removed so that the text and its line end leave in one Emit.
  line.push_back('\n');
  Emit(line);
  line.pop_back();
  return line;
}

std::string PlainConsole::ConsoleWaitKey() {
  if (lines_) return lines_->WaitKey();
  for (;;) {
    const std::optional<KeyEvent> key = key_queue_.Next(*keys_, kKeyPollMilliseconds);
    if (key && EndsKeyWait(*key)) return KeyWaitText(*key);
  }
}

bool PlainConsole::ConsoleStopRequested() {
  if (!keys_) return false;
  return key_queue_.StopRequested(*keys_);
}

std::optional<std::string> PlainConsole::ConsoleLineAsTyped() {
  if (!keys_) return std::nullopt;  // lines from a byte stream are the bytes read
  return typed_.AsTyped();
}
