/*
 * Collects the bytes of a descriptor, or of a path it opens itself, in a WholeFile. ReadWholeFile
 * hands its descriptor to ReadToEnd and closes it whatever the result. Both start from a fresh
 * WholeFile and ask the stop check only after an interrupted call.
 */
#include "platform/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool ReadToEnd(int fd, WholeFile& file, std::string& error, std::size_t limit, const StopCheck& stop) {
  file = WholeFile{};
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) {
        if (stop && stop()) {
          file.stopped = true;
          return false;
        }
        continue;
      }
      error = std::strerror(errno);
      return false;
    }
    if (got == 0) return true;
    file.bytes.append(buffer, static_cast<std::size_t>(got));
    // Tested after the append, so bytes may pass the limit by almost a buffer: with limit 10, a
    // first read of 100 bytes keeps all 100.
    if (file.bytes.size() > limit) {
      file.too_large = true;
      struct stat st;
      if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) file.size = static_cast<long long>(st.st_size);
      return true;
    }
  }
}

bool ReadWholeFile(const std::string& path, WholeFile& file, std::string& error, std::size_t limit,
                   const StopCheck& stop) {
  file = WholeFile{};
  // c_str() ends at the first zero byte, so "a\0b" would open "a".
  if (path.find('\0') != std::string::npos) {
    error = std::strerror(ENOENT);
    return false;
  }
  int fd = -1;
  for (;;) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0 || errno != EINTR || !stop) break;
    if (stop()) {
      file.stopped = true;
      return false;
    }
  }
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  const bool read = ReadToEnd(fd, file, error, limit, stop);
  ::close(fd);
  return read;
}
