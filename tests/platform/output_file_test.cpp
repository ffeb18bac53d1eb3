// OutputFile: the link rules (those that need another user run as root, which
// can give a link away with lchown), what is written through a link, the
// temporaries a killed writer leaves, and names near the file system's limit.
#include "platform/output_file.h"
#include "platform/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/file_text.h"
#include "support/temp_workdir.h"
#include "support/temporaries.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kOtherUser = 65534;  // nobody

std::string Temporaries(const fs::path& folder) {
  std::string found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string()[0] == '.') found += entry.path().string() + " ";
  }
  return found;
}

// A link planted as NAME.KRT in a shared sticky folder (/tmp) once made a run
// overwrite any file its user could write: the program resolves links itself,
// so the kernel's protected_symlinks rule never applied. The same rule is now
// applied by OutputFile: in a sticky world-writable folder a link is followed
// only when it belongs to the folder's owner or to the running user; anywhere
// else links are followed as before.
TEST(OutputFileLinks, LinksOfOtherUsersInSharedStickyFoldersAreNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  struct Case {
    const char* what;
    mode_t folder_mode;
    uid_t folder_owner;
    uid_t link_owner;
    bool followed;
  };
  const uid_t me = ::geteuid();
  const Case cases[] = {
      {"another user's link in a sticky world-writable folder", 01777, me, kOtherUser, false},
      {"my own link there", 01777, me, me, true},
      // /tmp for every user but root: followed because the link is mine, not the folder's owner's.
      {"my own link in a sticky world-writable folder of another user", 01777, kOtherUser, me, true},
      {"the folder owner's link there", 01777, kOtherUser, kOtherUser, true},
      {"another user's link in a world-writable folder without the sticky bit", 0777, me, kOtherUser, true},
      {"another user's link in a sticky folder only its owner can write", 01755, me, kOtherUser, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempWorkdir work;
    ::chmod(work.path().c_str(), 0755);
    WriteBytes("victim.KRT", "keep me\r\n");
    ASSERT_EQ(::mkdir("shared", 0700), 0);
    ASSERT_EQ(::symlink("../victim.KRT", "shared/o.KRT"), 0);
    if (::lchown("shared/o.KRT", c.link_owner, static_cast<gid_t>(-1)) != 0) GTEST_SKIP() << "lchown failed";
    ASSERT_EQ(::chown("shared", c.folder_owner, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(::chmod("shared", c.folder_mode), 0);

    OutputFile file;
    std::string error;
    const bool opened = file.Open("shared/o.KRT", LinkPolicy::kFollowLink, error);
    EXPECT_EQ(opened, c.followed) << error;
    if (opened) {
      ASSERT_TRUE(file.Write("new\r\n", 5, error)) << error;
      ASSERT_TRUE(file.Commit(error)) << error;
      EXPECT_EQ(ReadBytes("victim.KRT"), "new\r\n");
    } else {
      EXPECT_NE(error.find("is not followed"), std::string::npos) << error;
      EXPECT_EQ(ReadBytes("victim.KRT"), "keep me\r\n");
    }
    // The link stays a link to the same target, of the same owner.
    struct stat st;
    ASSERT_EQ(::lstat("shared/o.KRT", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(st.st_uid, c.link_owner);
    EXPECT_EQ(fs::read_symlink("shared/o.KRT"), "../victim.KRT");
    EXPECT_EQ(Temporaries("."), "");
    EXPECT_EQ(Temporaries("shared"), "");
  }
}

// Every link of a chain is held to the rule: my own link that leads to another
// user's link in a shared sticky folder is not followed through it.
TEST(OutputFileLinks, EveryLinkOfAChainIsHeldToTheRule) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  TempWorkdir work;
  ::chmod(work.path().c_str(), 0755);
  WriteBytes("victim.KRT", "keep me\r\n");
  ASSERT_EQ(::mkdir("shared", 01777), 0);
  ASSERT_EQ(::chmod("shared", 01777), 0);
  ASSERT_EQ(::symlink("../victim.KRT", "shared/planted"), 0);
  if (::lchown("shared/planted", kOtherUser, static_cast<gid_t>(-1)) != 0) GTEST_SKIP() << "lchown failed";
  ASSERT_EQ(::symlink("shared/planted", "o.KRT"), 0);

  OutputFile file;
  std::string error;
  EXPECT_FALSE(file.Open("o.KRT", LinkPolicy::kFollowLink, error));
  EXPECT_NE(error.find("is not followed"), std::string::npos) << error;
  EXPECT_EQ(ReadBytes("victim.KRT"), "keep me\r\n");
  EXPECT_EQ(Temporaries("."), "");
}

}  // namespace

namespace {

// What is not a regular file at the end of a link is written straight through it:
// "import -o /dev/stdout" on a pipe once failed with "No such file or directory",
// as the link /proc/self/fd/N of a pipe ("pipe:[N]") names nothing a name reaches.
// A regular file at the end of the same kind of link keeps its atomic replace.
TEST(OutputFileLinks, WhatIsNoRegularFileIsWrittenThroughTheLink) {
  TempWorkdir work;
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::string pipe_fd = "/proc/self/fd/" + std::to_string(ends[1]);
  ASSERT_EQ(::symlink(pipe_fd.c_str(), "to-pipe"), 0);
  ASSERT_EQ(::symlink("/dev/null", "to-null"), 0);
  for (const std::string& name : {pipe_fd, std::string("to-pipe"), std::string("to-null")}) {
    SCOPED_TRACE(name);
    OutputFile file;
    std::string error;
    ASSERT_TRUE(file.Open(name, LinkPolicy::kFollowLink, error)) << error;
    ASSERT_TRUE(file.Write("new\r\n", 5, error)) << error;
    ASSERT_TRUE(file.Commit(error)) << error;
    if (name != "to-null") {
      char got[8] = {};
      EXPECT_EQ(::read(ends[0], got, sizeof got), 5);
      EXPECT_EQ(std::string(got), "new\r\n");
    }
    EXPECT_EQ(Temporaries("."), "");
  }
  ::close(ends[0]);
  ::close(ends[1]);
}

struct DescriptorCase {
  const char* what;
  const char* name;  // "N" stands for the descriptor's number
  int flags;         // how the descriptor was opened
  bool written;
  const char* after;  // the file's bytes afterwards
};

// A regular file behind one of the process's own descriptors, by every name that
// leads there. Faults guarded: the file the shell opened replaced by a new one
// under the name the link resolved to (`-o /dev/stdout >> notes.txt` lost the
// notes), the descriptor's offset or append mode ignored, a descriptor open only
// for reading taken for a name to replace.
const DescriptorCase kDescriptorCases[] = {
    {"appended, by /proc/self/fd/N", "/proc/self/fd/N", O_WRONLY | O_APPEND, true, "older\nnew\n"},
    {"appended, by /dev/fd/N", "/dev/fd/N", O_WRONLY | O_APPEND, true, "older\nnew\n"},
    {"a folder on the way by another spelling", "/dev/./fd/../fd/N", O_WRONLY | O_APPEND, true, "older\nnew\n"},
    {"a link of the user's to /dev/fd/N", "link-to-fd", O_WRONLY | O_APPEND, true, "older\nnew\n"},
    {"at the descriptor's offset, the rest kept", "/dev/fd/N", O_RDWR, true, "new\nr\n"},
    {"open only for reading: refused, untouched", "/dev/fd/N", O_RDONLY, false, "older\n"},
};

TEST(OutputFileLinks, AnOwnDescriptorIsWrittenThroughIt) {
  for (const DescriptorCase& c : kDescriptorCases) {
    SCOPED_TRACE(c.what);
    TempWorkdir work;
    WriteBytes("regular", "older\n");
    const int fd = ::open("regular", c.flags);
    ASSERT_GE(fd, 0);
    std::string name = c.name;
    if (const std::size_t n = name.rfind('N'); n != std::string::npos) {
      name.replace(n, 1, std::to_string(fd));
    }
    ASSERT_EQ(::symlink(("/dev/fd/" + std::to_string(fd)).c_str(), "link-to-fd"), 0);
    OutputFile file;
    std::string error;
    const bool opened = file.Open(name, LinkPolicy::kFollowLink, error);
    EXPECT_EQ(opened, c.written) << error;
    if (opened) {
      ASSERT_TRUE(file.Write("new\n", 4, error)) << error;
      ASSERT_TRUE(file.Commit(error)) << error;
    } else {
      EXPECT_EQ(error, std::strerror(EBADF));
    }
    EXPECT_EQ(ReadBytes("regular"), c.after);
    EXPECT_EQ(Temporaries("."), "");
    ::close(fd);
  }
}

// The entries of a folder, "." and ".." included (as ls -a lists them).
std::vector<std::string> ListAll(const fs::path& folder) {
  std::vector<std::string> names = {".", ".."};
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A process killed while it writes (SIGKILL: no handler runs) once left its
// temporary, a hidden .o.KRT.XXXXXX of any size, that no later run removed. The
// temporary has no name now until the file is complete: nothing is left but the
// older file.
TEST(OutputFileTemporaries, AKilledWriterLeavesNothing) {
  TempWorkdir work;
  WriteBytes("o.KRT", "older\r\n");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    OutputFile file;
    std::string error;
    const std::string block(1 << 20, 'x');
    bool ok = file.Open("o.KRT", LinkPolicy::kFollowLink, error);
    for (int k = 0; ok && k < 4; ++k) ok = file.Write(block.data(), block.size(), error);
    (void)!::write(ready[1], ok ? "y" : "n", 1);
    ::pause();
    ::_exit(0);
  }
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  EXPECT_EQ(answer, 'y');
  EXPECT_EQ(TemporarySizes("o.KRT", child), std::vector<std::int64_t>{4 << 20}) << "no temporary being written";
  EXPECT_EQ(ListAll("."), (std::vector<std::string>{".", "..", "o.KRT"})) << "a temporary with a name";
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_EQ(ListAll("."), (std::vector<std::string>{".", "..", "o.KRT"}));
  EXPECT_EQ(ReadBytes("o.KRT"), "older\r\n");
}

// Where there is no unnamed file, the temporary is named from the start, and a
// signal that ends the process removes it as before.
TEST(OutputFileTemporaries, TheNamedOneGoesAtASignal) {
  TempWorkdir work;
  WriteBytes("o.KRT", "older\r\n");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SetUnnamedTemporariesForTesting(false);
    InstallSignalHandlers(false);
    OutputFile file;
    std::string error;
    const bool ok = file.Open("o.KRT", LinkPolicy::kFollowLink, error) && file.Write("new\r\n", 5, error);
    (void)!::write(ready[1], ok ? "y" : "n", 1);
    ::pause();
    ::_exit(0);
  }
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  EXPECT_EQ(answer, 'y');
  EXPECT_NE(Temporaries("."), "") << "no named temporary";
  ::kill(child, SIGTERM);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "wait status " << status;
  EXPECT_EQ(ListAll("."), (std::vector<std::string>{".", "..", "o.KRT"}));
  EXPECT_EQ(ReadBytes("o.KRT"), "older\r\n");
}

// Several runs at once, each on a thread of its own (Python's threads run with
// the GIL released), once shared four slots of the signal cleanup's list, filled
// with no guard against one another: a signal then left the temporaries of every
// run past the fourth, and two threads could fill one slot. Each run's named
// temporary goes at a signal now.
TEST(OutputFileTemporaries, EveryThreadsNamedOneGoesAtASignal) {
  constexpr int kRuns = 12;
  TempWorkdir work;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SetUnnamedTemporariesForTesting(false);
    InstallSignalHandlers(false);
    std::vector<OutputFile> files(kRuns);
    std::vector<char> opened(kRuns, 0);
    {
      std::vector<std::thread> runs;
      for (int k = 0; k < kRuns; ++k) {
        runs.emplace_back([&files, &opened, k] {
          std::string error;
          std::string name = "o";  // appended piece by piece: GCC 12 warns (-Wrestrict, wrongly) on a chain of +
          name += std::to_string(k);
          name += ".KRT";
          opened[k] = files[k].Open(name, LinkPolicy::kFollowLink, error) && files[k].Write("new\r\n", 5, error);
        });
      }
      for (std::thread& run : runs) run.join();
    }
    const bool all = std::all_of(opened.begin(), opened.end(), [](char ok) { return ok != 0; });
    (void)!::write(ready[1], all ? "y" : "n", 1);
    ::pause();
    ::_exit(0);
  }
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  EXPECT_EQ(answer, 'y');
  EXPECT_NE(Temporaries("."), "") << "no named temporaries";
  ::kill(child, SIGTERM);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "wait status " << status;
  EXPECT_EQ(Temporaries("."), "") << "temporaries left by a signal";
}

// Names of 248 to 255 bytes were refused only because the temporary beside them
// adds eight characters and passed the file system's limit of 255: every name
// the file system takes must be writable, new or replacing an older file, with
// no temporary left; a name beyond the limit fails with the file system's reason.
// The same with an unnamed temporary, named only at the end, and with a named one
// from the start (a file system without unnamed files).
TEST(OutputFileNames, NamesUpToTheFileSystemsLimitAreWritten) {
  struct Case {
    std::size_t length;
    bool older_file;
    bool written;
  };
  const Case cases[] = {{246, false, true}, {247, false, true}, {248, false, true}, {251, true, true},
                        {254, false, true}, {255, false, true}, {255, true, true},  {256, false, false}};
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed temporary" : "named temporary");
    SetUnnamedTemporariesForTesting(unnamed);
    TempWorkdir work;
    const long name_max = ::pathconf(".", _PC_NAME_MAX);
    if (name_max != 255) {
      SetUnnamedTemporariesForTesting(true);
      GTEST_SKIP() << "the folder's name limit is " << name_max << ", not 255";
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.length) + (c.older_file ? " bytes, over an older file" : " bytes"));
      const std::string name(c.length, 'n');
      if (c.older_file) WriteBytes(name, "older\r\n");
      OutputFile file;
      std::string error;
      const bool ok = file.Open(name, LinkPolicy::kFollowLink, error) && file.Write("new\r\n", 5, error) &&
                      file.Commit(error);
      EXPECT_EQ(ok, c.written) << error;
      if (c.written) {
        EXPECT_EQ(ReadBytes(name), "new\r\n");
      } else {
        EXPECT_EQ(error, std::strerror(ENAMETOOLONG));
      }
      EXPECT_EQ(Temporaries("."), "");
      std::error_code ignored;
      fs::remove(name, ignored);
    }
  }
  SetUnnamedTemporariesForTesting(true);
}

}  // namespace
