/*
 * Makes a uniquely named folder with mkdtemp and, on destruction, unlinks its entries and removes
 * it.
 */
#include "platform/scratch_folder.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <unistd.h>
#include <vector>

int ScratchFolder::Create() {
  const char* tmp = std::getenv("TMPDIR");
  pattern_ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/orbclone-XXXXXX";
  // mkdtemp overwrites the X's in place, so it gets a writable, NUL-terminated copy.
  std::vector<char> buffer(pattern_.begin(), pattern_.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) return errno != 0 ? errno : EIO;
  path_ = buffer.data();
  return 0;
}

ScratchFolder::~ScratchFolder() {
  // path_ is set only after mkdtemp succeeds, so a failed Create leaves nothing to remove.
  if (path_.empty()) return;
  if (DIR* dir = ::opendir(path_.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") ::unlink((path_ + "/" + name).c_str());
    }
    ::closedir(dir);
  }
  ::rmdir(path_.c_str());
}
