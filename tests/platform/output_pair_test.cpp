// OutputFile::CommitPair: two files put in place as one (the clone file and the
// sigma points' weights): both new, or on a failure of either step both as they
// were, with no temporary and no kept copy left behind; CommitSet, the same for
// any number of files. OutputFile::CommitWithout:
// the last file put in place and an older first file removed as one (a clone file
// without weights and an older run's weights).
#include "platform/output_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/file_text.h"
#include "support/temp_workdir.h"

namespace fs = std::filesystem;

namespace {

// The names in the folder that start with '.' (temporaries, kept copies).
std::string Hidden(const fs::path& folder) {
  std::string found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string()[0] == '.') found += entry.path().filename().string() + " ";
  }
  return found;
}

// What stands under a name: its bytes, "<folder>", or nothing.
std::optional<std::string> Under(const fs::path& path) {
  if (fs::is_directory(path)) return std::string("<folder>");
  if (!fs::exists(path)) return std::nullopt;
  return ReadBytes(path);
}

struct Case {
  const char* what;
  std::optional<std::string> older_first;  // the files there before (nullopt: none)
  std::optional<std::string> older_last;
  bool folder_at_first;  // a folder put under the name after Open: that rename fails
  bool folder_at_last;
  bool committed;
  int failed;
  std::optional<std::string> first_after;  // what stands under the names afterwards
  std::optional<std::string> last_after;
};

// Faults guarded: the first file left new beside an older second one (the second
// rename failing after the first), the older first file lost on the way back
// (replaced rather than kept), a new first file left where there was none, a kept
// copy or a temporary left behind, the wrong file named as the one that failed.
const Case kCases[] = {
    {"both new", std::nullopt, std::nullopt, false, false, true, 0, "new first", "new last"},
    {"both replace older files", "old first", "old last", false, false, true, 0, "new first", "new last"},
    {"the last rename fails: the older first file comes back", "old first", "old last", false, true, false, 2,
     "old first", "<folder>"},
    {"the last rename fails: no first file where there was none", std::nullopt, "old last", false, true, false, 2,
     std::nullopt, "<folder>"},
    {"the first rename fails: the last is not touched", "old first", "old last", true, false, false, 1, "<folder>",
     "old last"},
};

TEST(OutputFilePair, BothOrNeither) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TempWorkdir work;
    if (c.older_first) WriteBytes("a.WTS", *c.older_first);
    if (c.older_last) WriteBytes("a.KRT", *c.older_last);
    OutputFile first, last;
    std::string error;
    ASSERT_TRUE(first.Open("a.WTS", LinkPolicy::kFollowLink, error)) << error;
    ASSERT_TRUE(last.Open("a.KRT", LinkPolicy::kFollowLink, error)) << error;
    ASSERT_TRUE(first.Write("new first", 9, error)) << error;
    ASSERT_TRUE(last.Write("new last", 8, error)) << error;
    // A folder appears under a name while the files are written: its rename fails
    // (EISDIR), the one case in which a rename in the file's own folder fails on
    // demand.
    if (c.folder_at_first) {
      fs::remove("a.WTS");
      fs::create_directory("a.WTS");
    }
    if (c.folder_at_last) {
      fs::remove("a.KRT");
      fs::create_directory("a.KRT");
    }
    int failed = -1;
    EXPECT_EQ(OutputFile::CommitPair(first, last, error, failed), c.committed) << error;
    EXPECT_EQ(failed, c.failed) << error;
    if (!c.committed) {
      EXPECT_FALSE(error.empty());
    }
    EXPECT_EQ(Under("a.WTS"), c.first_after);
    EXPECT_EQ(Under("a.KRT"), c.last_after);
    EXPECT_EQ(Hidden(work.path()), "");
  }
}

// A first name that is a link to a file elsewhere: the target is replaced and the
// link stays, and when the last rename fails the target's older bytes come back.
TEST(OutputFilePair, LinkedFirstFileComesBack) {
  TempWorkdir work;
  fs::create_directory("elsewhere");
  WriteBytes("elsewhere/w", "old first");
  fs::create_symlink("elsewhere/w", "a.WTS");
  OutputFile first, last;
  std::string error;
  ASSERT_TRUE(first.Open("a.WTS", LinkPolicy::kFollowLink, error)) << error;
  ASSERT_TRUE(last.Open("a.KRT", LinkPolicy::kFollowLink, error)) << error;
  ASSERT_TRUE(first.Write("new first", 9, error));
  ASSERT_TRUE(last.Write("new last", 8, error));
  fs::create_directory("a.KRT");
  int failed = 0;
  EXPECT_FALSE(OutputFile::CommitPair(first, last, error, failed));
  EXPECT_EQ(failed, 2);
  EXPECT_TRUE(fs::is_symlink("a.WTS"));
  EXPECT_EQ(ReadBytes("elsewhere/w"), "old first");
  EXPECT_EQ(Hidden(work.path()) + Hidden(work.path() / "elsewhere"), "");
}

// OutputFile::CommitSet: four files as one (a Mercury run's big.in, param.in,
// files.in and small.in), the step of each failing in turn (a folder put under its
// name), under both ways of writing. Faults guarded: a file put in place before
// the one that failed left new (or its older file lost: the earlier ones must come
// back, the latest first, and a new one go where there was none), a file after it
// touched, the wrong file named, a temporary or kept copy left behind.
TEST(OutputFileSet, AllOrNone) {
  const char* const names[] = {"big.in", "param.in", "files.in", "small.in"};
  // Older files under some names, none under others (param.in, files.in).
  const std::optional<std::string> older[] = {"old big", std::nullopt, std::nullopt, "old small"};
  for (const bool unnamed : {true, false}) {
    SetUnnamedTemporariesForTesting(unnamed);
    for (int failing = 0; failing <= 4; ++failing) {  // 0: none fails; else the 1-based file whose step fails
      SCOPED_TRACE(std::string(unnamed ? "unnamed" : "named") + " temporaries, failing " + std::to_string(failing));
      TempWorkdir work;
      for (int k = 0; k < 4; ++k) {
        if (older[k]) WriteBytes(names[k], *older[k]);
      }
      OutputFile files[4];
      OutputFile* const set[] = {&files[0], &files[1], &files[2], &files[3]};
      std::string error;
      for (int k = 0; k < 4; ++k) {
        const std::string text = std::string("new ") + names[k];
        ASSERT_TRUE(files[k].Open(names[k], LinkPolicy::kFollowLink, error)) << error;
        ASSERT_TRUE(files[k].Write(text.data(), text.size(), error)) << error;
      }
      if (failing > 0) {
        fs::remove(names[failing - 1]);
        fs::create_directory(names[failing - 1]);
      }
      int failed = -1;
      EXPECT_EQ(OutputFile::CommitSet(set, error, failed), failing == 0) << error;
      EXPECT_EQ(failed, failing) << error;
      for (int k = 0; k < 4; ++k) {
        const std::optional<std::string> want = failing == 0        ? std::string("new ") + names[k]
                                                : k == failing - 1 ? std::string("<folder>")
                                                                   : older[k];
        EXPECT_EQ(Under(names[k]), want) << names[k];
      }
      EXPECT_EQ(Hidden(work.path()), "");
    }
  }
  SetUnnamedTemporariesForTesting(true);
}

}  // namespace

namespace {

// One process's pair: both files hold "pair K" (the same text, so a mismatch shows).
// It waits at `barrier` (a pipe whose write end the parent closes) and then
// commits; the exit status 0 when the commit succeeded.
[[noreturn]] void CommitOnePair(int k, int barrier) {
  OutputFile first, last;
  std::string error;
  const std::string text = "pair " + std::to_string(k);
  bool ok = first.Open("a.WTS", LinkPolicy::kFollowLink, error) && last.Open("a.KRT", LinkPolicy::kFollowLink, error) &&
            first.Write(text.data(), text.size(), error) && last.Write(text.data(), text.size(), error);
  char byte;
  while (::read(barrier, &byte, 1) > 0) {
  }
  int failed = 0;
  ok = ok && OutputFile::CommitPair(first, last, error, failed);
  if (!ok) std::fprintf(stderr, "pair %d: %s (file %d)\n", k, error.c_str(), failed);
  ::_exit(ok ? 0 : 1);
}

// Rounds of kProcesses forked processes that each run `commit(k, barrier)` and
// commit at once, under both ways of writing (unnamed temporaries, and named ones
// from the start): after every round `whole()` must hold, no commit may have
// failed, and no temporary, kept copy or lock may be left. The older files
// ("older" in both) are written before the first round, or before every round.
void CommitAtOnce(void (*commit)(int k, int barrier), bool (*whole)(), bool older_every_round) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed temporaries" : "named temporaries");
    SetUnnamedTemporariesForTesting(unnamed);
    TempWorkdir work;
    constexpr int kRounds = 200;
    constexpr int kProcesses = 6;
    int mismatched = 0, failed_commits = 0;
    for (int round = 0; round < kRounds; ++round) {
      if (round == 0 || older_every_round) {
        WriteBytes("a.WTS", "older");
        WriteBytes("a.KRT", "older");
      }
      int barrier[2];
      ASSERT_EQ(::pipe(barrier), 0);
      pid_t children[kProcesses];
      for (int k = 0; k < kProcesses; ++k) {
        children[k] = ::fork();
        ASSERT_GE(children[k], 0);
        if (children[k] == 0) {
          ::close(barrier[1]);
          commit(k, barrier[0]);
        }
      }
      ::close(barrier[0]);
      ::close(barrier[1]);  // all go
      for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed_commits;
      }
      if (!whole()) ++mismatched;
    }
    EXPECT_EQ(mismatched, 0) << "rounds of " << kRounds << " that left a mismatched pair";
    EXPECT_EQ(failed_commits, 0) << "commits that failed";
    EXPECT_EQ(Hidden(work.path()), "");
  }
  SetUnnamedTemporariesForTesting(true);
}

}  // namespace

// Several processes commit pairs to the same two names at once. Faults guarded:
// one process's first file left beside another's last (the renames of two commits
// interleaved), a commit failing with a false "No such file or directory" (the
// older file's link racing another process's rename), a temporary or kept copy
// left behind.
// Both ways of writing: unnamed temporaries, and named ones from the start.
TEST(OutputFilePair, ConcurrentCommitsLeaveOneWholePair) {
  CommitAtOnce(CommitOnePair, [] { return ReadBytes("a.WTS") == ReadBytes("a.KRT"); }, false);
}

// A process killed (SIGKILL, which nothing can hold back) between the two renames.
// Fault guarded: a hidden copy of the last file left behind, named long before its
// rename. What a kill there cannot help leaving (the new first file beside the
// older last, the older first file's kept copy, the lock) is the most it leaves,
// and the next commit takes the lock and puts a whole pair in place.
TEST(OutputFilePair, KilledBetweenTheRenamesLeavesNoCopyOfTheLast) {
  TempWorkdir work;
  WriteBytes("a.WTS", "old first");
  WriteBytes("a.KRT", "old last");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SetBetweenPairRenamesForTesting([] { ::raise(SIGKILL); });
    OutputFile first, last;
    std::string error;
    int failed = 0;
    const bool ready = first.Open("a.WTS", LinkPolicy::kFollowLink, error) &&
                       last.Open("a.KRT", LinkPolicy::kFollowLink, error) && first.Write("new first", 9, error) &&
                       last.Write("new last", 8, error);
    if (ready) OutputFile::CommitPair(first, last, error, failed);
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
  EXPECT_EQ(ReadBytes("a.KRT"), "old last");
  for (const auto& entry : fs::directory_iterator(work.path())) {
    const std::string name = entry.path().filename().string();
    if (name[0] != '.') continue;
    EXPECT_NE(ReadBytes(entry.path()), "new last") << name << " is a copy of the new last file";
    const bool known =
        name == ".a.KRT.lock" || (name.rfind(".a.WTS.", 0) == 0 && ReadBytes(entry.path()) == "old first");
    EXPECT_TRUE(known) << name << " left behind";
  }
  OutputFile first, last;
  std::string error;
  int failed = 0;
  ASSERT_TRUE(first.Open("a.WTS", LinkPolicy::kFollowLink, error) &&
              last.Open("a.KRT", LinkPolicy::kFollowLink, error));
  ASSERT_TRUE(first.Write("next", 4, error) && last.Write("next", 4, error));
  ASSERT_TRUE(OutputFile::CommitPair(first, last, error, failed)) << error;
  EXPECT_EQ(ReadBytes("a.WTS"), "next");
  EXPECT_EQ(ReadBytes("a.KRT"), "next");
  EXPECT_FALSE(fs::exists(".a.KRT.lock"));
}

// A file of the lock's name that holds something is no lock of ours. Fault
// guarded: a user's file named .NAME.KRT.lock removed by a commit.
TEST(OutputFilePair, AFileUnderTheLocksNameIsKept) {
  TempWorkdir work;
  WriteBytes(".a.KRT.lock", "notes");
  OutputFile first, last;
  std::string error;
  int failed = 0;
  ASSERT_TRUE(first.Open("a.WTS", LinkPolicy::kFollowLink, error) &&
              last.Open("a.KRT", LinkPolicy::kFollowLink, error));
  ASSERT_TRUE(first.Write("w", 1, error) && last.Write("k", 1, error));
  ASSERT_TRUE(OutputFile::CommitPair(first, last, error, failed)) << error;
  EXPECT_EQ(ReadBytes(".a.KRT.lock"), "notes");
  EXPECT_EQ(ReadBytes("a.KRT"), "k");
}

namespace {

// What stands under a name, for the tables: "none", "file:BYTES", "folder",
// "fifo", "link:TARGET".
std::string Entry(const fs::path& path) {
  const fs::file_status st = fs::symlink_status(path);
  if (fs::is_symlink(st)) return "link:" + fs::read_symlink(path).string();
  if (fs::is_directory(st)) return "folder";
  if (fs::is_fifo(st)) return "fifo";
  if (fs::is_regular_file(st)) return "file:" + ReadBytes(path);
  return fs::exists(st) ? "other" : "none";
}

struct WithoutCase {
  const char* what;
  void (*make)();        // puts the older entry under a.WTS (and whatever it needs)
  bool last_to_device;   // a.KRT is a link to /dev/null: written directly, no pair
  bool folder_at_last;   // a folder put under a.KRT after Open: that rename fails
  bool committed;
  int failed;
  OlderFile::Found found;
  const char* found_what;  // OlderFile::what, or the start of the error
  const char* first_after;
  const char* last_after;
};

// Faults guarded: older weights left beside a new clone file (nothing removed);
// anything but a regular file removed (a user's folder, FIFO or link, or a link's
// target); the clone file put in place beside weights kept because they could not
// be removed (a link to a file); the older weights lost when the clone file cannot
// be put in place; a device's clone file taken for a pair (a.WTS removed beside
// /dev/null); a kept copy, temporary or lock left behind.
const WithoutCase kWithoutCases[] = {
    {"nothing under the first name", [] {}, false, false, true, 0, OlderFile::Found::kNothing, "", "none",
     "file:new last"},
    {"an older file is removed", [] { WriteBytes("a.WTS", "old first"); }, false, false, true, 0,
     OlderFile::Found::kRemoved, "", "none", "file:new last"},
    {"a folder is left", [] { fs::create_directory("a.WTS"); }, false, false, true, 0, OlderFile::Found::kLeft,
     "a directory", "folder", "file:new last"},
    {"a FIFO is left", [] { ::mkfifo("a.WTS", 0644); }, false, false, true, 0, OlderFile::Found::kLeft, "a FIFO",
     "fifo", "file:new last"},
    {"a link to nothing is left", [] { fs::create_symlink("gone", "a.WTS"); }, false, false, true, 0,
     OlderFile::Found::kLeft, "a symbolic link to nothing", "link:gone", "file:new last"},
    {"a link to a folder is left",
     [] {
       fs::create_directory("d");
       fs::create_symlink("d", "a.WTS");
     },
     false, false, true, 0, OlderFile::Found::kLeft, "a symbolic link to a directory", "link:d", "file:new last"},
    {"a link to a file keeps both older files",
     [] {
       WriteBytes("t", "old first");
       fs::create_symlink("t", "a.WTS");
     },
     false, false, false, 1, OlderFile::Found::kNothing, "a symbolic link to a file", "link:t", "file:old last"},
    {"the last rename fails: the older first file comes back", [] { WriteBytes("a.WTS", "old first"); }, false,
     true, false, 2, OlderFile::Found::kNothing, "Is a directory", "file:old first", "folder"},
    {"a last file written directly forms no pair", [] { WriteBytes("a.WTS", "old first"); }, true, false, true, 0,
     OlderFile::Found::kNothing, "", "file:old first", "link:/dev/null"},
};

TEST(OutputFilePair, CommitWithoutRemovesOnlyAnOlderFile) {
  for (const bool unnamed : {true, false}) {
    SetUnnamedTemporariesForTesting(unnamed);
    for (const WithoutCase& c : kWithoutCases) {
      SCOPED_TRACE(std::string(c.what) + (unnamed ? ", unnamed temporary" : ", named temporary"));
      TempWorkdir work;
      if (c.last_to_device) {
        fs::create_symlink("/dev/null", "a.KRT");
      } else {
        WriteBytes("a.KRT", "old last");
      }
      c.make();
      OutputFile last;
      std::string error;
      ASSERT_TRUE(last.Open("a.KRT", LinkPolicy::kFollowLink, error)) << error;
      ASSERT_TRUE(last.Write("new last", 8, error)) << error;
      if (c.folder_at_last) {
        fs::remove("a.KRT");
        fs::create_directory("a.KRT");
      }
      int failed = -1;
      OlderFile older;
      older.found = OlderFile::Found::kLeft;  // overwritten
      const bool committed = OutputFile::CommitWithout("a.WTS", last, error, failed, older);
      EXPECT_EQ(committed, c.committed) << error;
      EXPECT_EQ(failed, c.failed) << error;
      EXPECT_EQ(older.found, c.found);
      if (c.committed) {
        EXPECT_EQ(older.what, c.found_what);
      } else {
        EXPECT_EQ(error.rfind(c.found_what, 0), 0u) << error;
      }
      EXPECT_EQ(Entry("a.WTS"), c.first_after);
      EXPECT_EQ(Entry("a.KRT"), c.last_after);
      if (fs::exists("t")) {
        EXPECT_EQ(ReadBytes("t"), "old first");
      }
      EXPECT_EQ(Hidden(work.path()), "");
    }
  }
  SetUnnamedTemporariesForTesting(true);
}

// An older first file that is not ours to remove: write-protected (as another
// user), or immutable (as root, who may write any file). Fault guarded: a
// protected file removed, or the clone file put in place beside it.
TEST(OutputFilePair, CommitWithoutKeepsAProtectedFile) {
  TempWorkdir work;
  WriteBytes("a.KRT", "old last");
  WriteBytes("a.WTS", "old first");
  const bool root = ::geteuid() == 0;
  int flags = 0;
  const int fd = ::open("a.WTS", O_RDONLY);
  ASSERT_GE(fd, 0);
  if (root) {
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) GTEST_SKIP() << "no file attributes here";
    const int immutable = flags | FS_IMMUTABLE_FL;
    if (::ioctl(fd, FS_IOC_SETFLAGS, &immutable) != 0) GTEST_SKIP() << "cannot make a file immutable here";
  } else {
    ASSERT_EQ(::chmod("a.WTS", 0444), 0);
  }
  OutputFile last;
  std::string error;
  OlderFile older;
  ASSERT_TRUE(last.Open("a.KRT", LinkPolicy::kFollowLink, error)) << error;
  ASSERT_TRUE(last.Write("new last", 8, error));
  EXPECT_FALSE(OutputFile::MayRemoveOlder("a.WTS", older, error));
  EXPECT_EQ(error, root ? "Operation not permitted" : "Permission denied");
  int failed = 0;
  error.clear();
  EXPECT_FALSE(OutputFile::CommitWithout("a.WTS", last, error, failed, older));
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(error, root ? "Operation not permitted" : "Permission denied");
  if (root) ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  ::close(fd);
  EXPECT_EQ(Entry("a.WTS"), "file:old first");
  EXPECT_EQ(Entry("a.KRT"), "file:old last");
  EXPECT_EQ(Hidden(work.path()), "");
}

// One process's commit: even k a whole pair ("pair K" in both files, as a sigma
// run), odd k the last file alone ("alone K", as a random run, which takes an
// older first file away). It waits at `barrier` and then commits; the exit status
// 0 when the commit succeeded.
[[noreturn]] void CommitPairOrAlone(int k, int barrier) {
  OutputFile first, last;
  std::string error;
  const bool pair = k % 2 == 0;
  const std::string text = (pair ? "pair " : "alone ") + std::to_string(k);
  bool ok = (!pair || first.Open("a.WTS", LinkPolicy::kFollowLink, error)) &&
            last.Open("a.KRT", LinkPolicy::kFollowLink, error) &&
            (!pair || first.Write(text.data(), text.size(), error)) && last.Write(text.data(), text.size(), error);
  char byte;
  while (::read(barrier, &byte, 1) > 0) {
  }
  int failed = 0;
  OlderFile older;
  ok = ok && (pair ? OutputFile::CommitPair(first, last, error, failed)
                   : OutputFile::CommitWithout("a.WTS", last, error, failed, older));
  if (!ok) std::fprintf(stderr, "commit %d: %s (file %d)\n", k, error.c_str(), failed);
  ::_exit(ok ? 0 : 1);
}

}  // namespace

// Pairs and last files alone committed to the same names at once (sigma runs and
// random runs to one output name). Fault guarded: a clone file alone left beside
// the weights of a pair committed at the same time (its older first file taken
// away before the other's commit put its own in place, the lock not shared), and
// a pair's first file beside another commit's last; a failed commit, a temporary,
// kept copy or lock left behind.
TEST(OutputFilePair, ConcurrentPairsAndFilesAloneLeaveNoMismatch) {
  CommitAtOnce(
      CommitPairOrAlone,
      [] {
        const std::string last = ReadBytes("a.KRT");
        return last.rfind("alone ", 0) == 0 ? !fs::exists("a.WTS") : ReadBytes("a.WTS") == last;
      },
      true);
}

// A process killed (SIGKILL) between the removal of the older first file and the
// last file's rename. Fault guarded: the older first file lost (unlinked before a
// copy was kept), or the new last file's copy left behind. What stays is the
// older last file without its first one, the first one's bytes under a hidden
// name, and the lock, which the next commit takes and removes.
TEST(OutputFilePair, KilledInCommitWithoutKeepsTheOlderFirstFile) {
  TempWorkdir work;
  WriteBytes("a.WTS", "old first");
  WriteBytes("a.KRT", "old last");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SetBetweenPairRenamesForTesting([] { ::raise(SIGKILL); });
    OutputFile last;
    std::string error;
    int failed = 0;
    OlderFile older;
    if (last.Open("a.KRT", LinkPolicy::kFollowLink, error) && last.Write("new last", 8, error)) {
      OutputFile::CommitWithout("a.WTS", last, error, failed, older);
    }
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
  EXPECT_EQ(Entry("a.KRT"), "file:old last");
  int kept = 0;
  for (const auto& entry : fs::directory_iterator(work.path())) {
    const std::string name = entry.path().filename().string();
    if (name[0] != '.' || name == ".a.KRT.lock") continue;
    EXPECT_EQ(name.rfind(".a.WTS.", 0), 0u) << name << " left behind";
    EXPECT_EQ(ReadBytes(entry.path()), "old first") << name;
    ++kept;
  }
  EXPECT_EQ(kept, 1) << "the older first file's bytes are lost";
  OutputFile last;
  std::string error;
  int failed = 0;
  OlderFile older;
  ASSERT_TRUE(last.Open("a.KRT", LinkPolicy::kFollowLink, error) && last.Write("next", 4, error));
  ASSERT_TRUE(OutputFile::CommitWithout("a.WTS", last, error, failed, older)) << error;
  EXPECT_EQ(Entry("a.KRT"), "file:next");
  EXPECT_FALSE(fs::exists(".a.KRT.lock"));
}
