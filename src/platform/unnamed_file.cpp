#include "platform/unnamed_file.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

int OpenUnnamedTemporaryFile(std::string& folder, int& error) {
  const char* tmp = std::getenv("TMPDIR");
  folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  error = errno;
  // No unnamed files here (EOPNOTSUPP, EISDIR or EINVAL from an older kernel or
  // file system): a named one, unlinked at once.
  if (error != EOPNOTSUPP && error != EISDIR && error != EINVAL) return -1;
  std::string pattern = folder + "/.orbclone-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  ::unlink(name.data());
  return fd;
}
