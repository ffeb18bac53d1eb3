// CheckReadable and ScratchFolder: the input's check before a run, and the private
// folder of the scratch file when the program is used as a library.
#include "platform/readable_file.h"
#include "platform/scratch_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A folder of the test's own, removed at the end.
class Folder {
 public:
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "orbclone-readable-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  fs::path operator/(const char* name) const { return path_ / name; }

 private:
  fs::path path_;
};

// What a run refuses before it starts, and what it leaves to the input stage.
// Guards a NUL byte that cuts the name short (another file would be read), a
// folder read as an empty file, and a FIFO opened twice (its writer cut off; here
// the check would wait for a writer that never comes: the alarm ends the test).
TEST(CheckReadable, RefusesWhatCannotBeReadAndLeavesAFifo) {
  Folder folder;
  std::ofstream(folder / "in.txt") << "2451000.5\r\n";
  ASSERT_EQ(::mkfifo((folder / "in.fifo").c_str(), 0600), 0);
  struct Case {
    std::string name;
    bool readable;
    std::string reason;
  };
  const std::string file = (folder / "in.txt").string();
  const Case cases[] = {
      {file, true, ""},
      {(folder / "in.fifo").string(), true, ""},
      {(folder / "missing.txt").string(), false, "No such file or directory"},
      {"", false, "No such file or directory"},
      {file + std::string(1, '\0') + "x", false, "the name holds a NUL byte, which no file name can hold"},
      {(folder / "").string(), false, "Is a directory"},
  };
  ::alarm(10);
  for (const Case& c : cases) {
    std::string reason;
    EXPECT_EQ(CheckReadable(c.name, reason), c.readable) << c.name;
    EXPECT_EQ(reason, c.reason) << c.name;
  }
  ::alarm(0);
}

TEST(ScratchFolder, IsMadeUnderTmpdirAndRemovedWithItsFiles) {
  Folder tmp;
  const std::string tmpdir = (tmp / "").string();
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old != nullptr ? old : "";
  ::setenv("TMPDIR", tmpdir.c_str(), 1);
  std::string file;
  {
    ScratchFolder folder;
    ASSERT_EQ(folder.Create(), 0);
    file = folder.File("JPLDAT.TMP");
    EXPECT_EQ(fs::path(file).parent_path().parent_path(), fs::path(tmpdir).parent_path());
    std::ofstream(file) << "scratch";
    std::ofstream(file + ".tmp") << "a temporary left behind";
    struct stat st;
    ASSERT_EQ(::stat(fs::path(file).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);  // the user's alone
  }
  EXPECT_FALSE(fs::exists(fs::path(file).parent_path()));
  EXPECT_TRUE(fs::is_empty(tmpdir));

  // A TMPDIR that is not there: the failure's errno, and the name tried.
  ::setenv("TMPDIR", (tmp / "missing").c_str(), 1);
  ScratchFolder folder;
  EXPECT_EQ(folder.Create(), ENOENT);
  EXPECT_EQ(folder.pattern(), (tmp / "missing").string() + "/orbclone-XXXXXX");
  if (old != nullptr) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

}  // namespace
