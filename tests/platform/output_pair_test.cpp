// OutputFile::CommitPair: two files put in place as one (the clone file and the
// sigma points' weights): both new, or on a failure of either step both as they
// were, with no temporary and no kept copy left behind.
#include "platform/output_file.h"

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

}  // namespace

// Several processes commit pairs to the same two names at once. Faults guarded:
// one process's first file left beside another's last (the renames of two commits
// interleaved), a commit failing with a false "No such file or directory" (the
// older file's link racing another process's rename), a temporary or kept copy
// left behind.
// Both ways of writing: unnamed temporaries, and named ones from the start.
TEST(OutputFilePair, ConcurrentCommitsLeaveOneWholePair) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed temporaries" : "named temporaries");
    SetUnnamedTemporariesForTesting(unnamed);
    TempWorkdir work;
    WriteBytes("a.WTS", "older");
    WriteBytes("a.KRT", "older");
    constexpr int kRounds = 200;
    constexpr int kProcesses = 6;
    int mismatched = 0, failed_commits = 0;
    for (int round = 0; round < kRounds; ++round) {
      int barrier[2];
      ASSERT_EQ(::pipe(barrier), 0);
      pid_t children[kProcesses];
      for (int k = 0; k < kProcesses; ++k) {
        children[k] = ::fork();
        ASSERT_GE(children[k], 0);
        if (children[k] == 0) {
          ::close(barrier[1]);
          CommitOnePair(k, barrier[0]);
        }
      }
      ::close(barrier[0]);
      ::close(barrier[1]);  // all go
      for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed_commits;
      }
      if (ReadBytes("a.WTS") != ReadBytes("a.KRT")) ++mismatched;
    }
    EXPECT_EQ(mismatched, 0) << "rounds of " << kRounds << " that left a mismatched pair";
    EXPECT_EQ(failed_commits, 0) << "commits that failed";
    EXPECT_EQ(Hidden(work.path()), "");
  }
  SetUnnamedTemporariesForTesting(true);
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
