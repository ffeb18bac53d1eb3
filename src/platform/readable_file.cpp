/*
 * Tests a name with stat and, for a regular file, with a trial open that is closed at once; the
 * first failure becomes the reason.
 */
#include "platform/readable_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool CheckReadable(const std::string& name, std::string& reason) {
  const auto refuse = [&reason](int error) {
    reason = std::strerror(error);
    return false;
  };
  if (name.empty()) return refuse(ENOENT);
  if (name.find('\0') != std::string::npos) {
    // The system would read the name only up to the NUL, another file's name.
    reason = "the name holds a NUL byte, which no file name can hold";
    return false;
  }
  // stat follows symbolic links, so a link is judged by its target and a dangling one gives
  // ENOENT.
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) return refuse(errno);
  if (S_ISDIR(st.st_mode)) return refuse(EISDIR);
  if (!S_ISREG(st.st_mode)) return true;
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return refuse(errno);
  ::close(fd);
  return true;
}
