#include "console/console_factory.h"

#include <fcntl.h>
#include <unistd.h>

#include "console/plain_console.h"
#include "console/screen_console.h"
#include "platform/posix_terminal.h"

std::unique_ptr<Console> MakeConsole(bool* screen_on_terminal) {
  int key_fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (key_fd >= 0 && !isatty(key_fd)) {
    close(key_fd);
    key_fd = -1;
  }
  const int screen_fd = isatty(STDOUT_FILENO) ? STDOUT_FILENO : isatty(STDERR_FILENO) ? STDERR_FILENO : -1;
  if (screen_on_terminal != nullptr) *screen_on_terminal = screen_fd >= 0;

  PosixTerminal::Options options;
  options.close_key_fd = true;
  if (screen_fd >= 0) {
    auto terminal = std::make_unique<PosixTerminal>(key_fd, screen_fd, options);
    std::unique_ptr<LineInput> lines;
    if (key_fd < 0) lines = std::make_unique<LineInput>(STDIN_FILENO);
    return std::make_unique<ScreenConsole>(std::move(terminal), std::move(lines));
  }
  if (key_fd >= 0) {
    return std::make_unique<PlainConsole>(STDOUT_FILENO, std::make_unique<PosixTerminal>(key_fd, -1, options));
  }
  return std::make_unique<PlainConsole>(STDOUT_FILENO, std::make_unique<LineInput>(STDIN_FILENO));
}
