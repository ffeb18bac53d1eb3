// Helpers for tests that run in a temporary working directory.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

// Moves whole files to and from strings byte for byte, and gives a test a working directory of its
// own that is deleted afterwards; a file that cannot be opened reads as empty.
inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A fresh temporary folder that is the working directory while the object lives.
class TempWorkdir {
 public:
  // The working directory is process-wide, so objects alive together must be destroyed in reverse
  // order.
  TempWorkdir() {
    old_ = std::filesystem::current_path();
    std::string templ = (std::filesystem::temp_directory_path() / "orbclone-test-XXXXXX").string();
    // Overwrites the X's in templ itself with the unique name.
    char* made = ::mkdtemp(templ.data());
    if (made == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = made;
    std::filesystem::current_path(path_);
  }
  ~TempWorkdir() {
    std::error_code ec;
    // Steps out before the removal; the error_code overloads do not throw on a failed file
    // operation.
    std::filesystem::current_path(old_, ec);
    // Without owner access, which a test may have removed, the folder could not be emptied.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path old_;
  std::filesystem::path path_;
};
