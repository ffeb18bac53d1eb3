// The input stage killed while it writes its scratch file (SIGKILL: no handler
// runs). On an endless input (/dev/zero) the scratch file grows until the disk is
// full; a killed stage once left it as a hidden .JPLDAT.TMP.XXXXXX of any size,
// in the working directory or in the Python package's private folder under
// TMPDIR (857 MB after a notebook's kernel was stopped). The scratch file has no
// name now while it is written: nothing of it is left.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "input/input_file.h"
#include "platform/scratch_folder.h"
#include "support/temp_workdir.h"
#include "support/temporaries.h"
#include "support/transcript_console.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> ListAll(const fs::path& folder) {
  std::vector<std::string> names = {".", ".."};
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The only folder in `parent`, or "" (the scratch folder a child made).
fs::path OnlyFolder(const fs::path& parent) {
  fs::path found;
  for (const auto& entry : fs::directory_iterator(parent)) {
    if (entry.is_directory()) found = entry.path();
  }
  return found;
}

TEST(KilledInputStage, LeavesNoScratchFile) {
  for (const bool private_folder : {false, true}) {
    SCOPED_TRACE(private_folder ? "a private folder under TMPDIR" : "JPLDAT.TMP in the working directory");
    TempWorkdir work;
    fs::create_directory("tmp");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::alarm(20);
      TranscriptConsole console;
      InputData data;
      std::string error;
      if (private_folder) {
        ::setenv("TMPDIR", (work.path() / "tmp").c_str(), 1);
        ScratchFolder folder;
        if (folder.Create() != 0) ::_exit(3);
        ReadInputFile("/dev/zero", folder.File(kScratchFileName), console, data, error);
      } else {
        ReadInputFile("/dev/zero", kScratchFileName, console, data, error);
      }
      ::_exit(2);  // an endless input never ends but by the disk
    }
    // Until the scratch file being written holds some megabytes.
    bool writing = false;
    fs::path folder = ".";
    for (int k = 0; k < 2000 && !writing; ++k) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (private_folder) folder = OnlyFolder("tmp");
      if (folder.empty()) continue;
      for (const std::int64_t size : TemporarySizes(kScratchFileName, child, folder)) writing = writing || size > 4000000;
    }
    EXPECT_TRUE(writing) << "no scratch file seen growing";
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "wait status " << status;
    if (private_folder) {
      // The folder itself has a name from the start; it is all that is left.
      EXPECT_EQ(ListAll(folder), (std::vector<std::string>{".", ".."}));
    } else {
      EXPECT_EQ(ListAll("."), (std::vector<std::string>{".", "..", "tmp"}));
    }
  }
}

}  // namespace
