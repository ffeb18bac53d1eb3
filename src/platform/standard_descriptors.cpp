#include "platform/standard_descriptors.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Bit fd: descriptor fd was closed at the start (written once, before any thread).
unsigned g_closed_at_start = 0;

}  // namespace

bool StandardDescriptorWasClosed(int fd) { return fd >= 0 && fd <= 2 && (g_closed_at_start >> fd & 1u) != 0; }

int OpenClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    g_closed_at_start |= 1u << fd;
    // The lowest free descriptor is the one wanted: 0 to fd - 1 are open by now.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened < 0) return errno != 0 ? errno : EIO;
    if (opened != fd) {
      const bool moved = ::dup2(opened, fd) == fd;
      ::close(opened);
      if (!moved) return errno != 0 ? errno : EIO;
    }
  }
  return 0;
}
