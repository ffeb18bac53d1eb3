// The temporaries a process is writing in a folder, with their sizes: a named one
// (".NAME." and six characters, where the file system gives no unnamed file) or an
// unnamed one (O_TMPFILE), which only the process's descriptors show: under
// /proc/PID/fd a link to "FOLDER/#INODE (deleted)".
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

inline std::vector<std::int64_t> TemporarySizes(const std::string& name, pid_t pid = ::getpid(),
                                                const std::filesystem::path& folder = ".") {
  namespace fs = std::filesystem;
  std::vector<std::int64_t> sizes;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.path().filename().string().rfind("." + name + ".", 0) == 0) {
      const auto size = fs::file_size(entry.path(), ec);
      if (!ec) sizes.push_back(static_cast<std::int64_t>(size));
    }
  }
  const std::string unnamed_prefix = fs::canonical(folder, ec).string() + "/#";
  const std::string deleted = " (deleted)";
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const std::string target = fs::read_symlink(entry.path(), ec).string();
    if (ec || target.rfind(unnamed_prefix, 0) != 0 || target.size() < deleted.size() ||
        target.compare(target.size() - deleted.size(), deleted.size(), deleted) != 0) {
      continue;
    }
    struct stat st;
    if (::stat(entry.path().c_str(), &st) == 0) sizes.push_back(st.st_size);
  }
  return sizes;
}
