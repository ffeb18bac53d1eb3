// Regressions found by the bad-input table: FIFOs at the input stage's two names.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "input/input_file.h"
#include "support/file_text.h"
#include "support/temp_workdir.h"
#include "support/transcript_console.h"

namespace fs = std::filesystem;

namespace {

// Runs the input stage in a child process that an alarm ends after a few
// seconds, so that a stage that blocks fails the test instead of hanging it.
// Returns the child's wait status.
int InputStageInChild(const std::string& input_name) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(5);
    TranscriptConsole console;
    InputData data;
    std::string error;
    const bool ok = ReadInputFile(input_name, kScratchFileName, console, data, error);
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

bool MakeSocket(const char* name) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, name, sizeof address.sun_path - 1);
  const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) ::close(fd);
  return ok;
}

}  // namespace

// The scratch file's fixed name may have been planted by someone else. A FIFO
// there once blocked the run for ever (opened for writing, waiting for a
// reader), and a socket failed it: whatever is planted is replaced by the new
// scratch file, never opened.
TEST(FifoRegression, PlantedScratchEntryIsReplacedNotOpened) {
  struct Case {
    const char* what;
    std::function<bool()> plant;
  };
  const Case cases[] = {
      {"a FIFO", [] { return ::mkfifo(kScratchFileName, 0666) == 0; }},
      {"a socket", [] { return MakeSocket(kScratchFileName); }},
      {"a link to a FIFO", [] { return ::mkfifo("f", 0666) == 0 && ::symlink("f", kScratchFileName) == 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempWorkdir work;
    WriteBytes("in.txt", "A\r\nB\r\n");
    ASSERT_TRUE(c.plant());
    const int status = InputStageInChild("in.txt");
    const bool hung = WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM;
    const bool succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    EXPECT_FALSE(hung) << "the input stage hung on the planted entry";
    EXPECT_TRUE(hung || succeeded) << "the input stage failed (wait status " << status << ")";
    // (Read only when it is a regular file: reading a FIFO left there would block.)
    if (!fs::is_regular_file(fs::symlink_status(kScratchFileName))) {
      ADD_FAILURE() << "the planted entry is still there";
      continue;
    }
    EXPECT_EQ(ReadBytes(kScratchFileName), "A\r\nB\r\n");
    for (const auto& entry : fs::directory_iterator(".")) {
      EXPECT_NE(entry.path().filename().string()[0], '.') << "temporary left: " << entry.path();
    }
  }
}

void NothingToDo(int) {}

// A handler that does not restart the call (as Python's for Ctrl+C) interrupts
// the open of a FIFO whose writer has not come: once that read as an input
// without lines, reported as a singular covariance with "no covariance numbers
// were read"; the stage says it was interrupted.
TEST(FifoRegression, AnInterruptedOpenIsReportedAsSuch) {
  TempWorkdir work;
  ASSERT_EQ(::mkfifo("in.fifo", 0666), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    struct sigaction action {};
    action.sa_handler = NothingToDo;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART
    sigaction(SIGUSR1, &action, nullptr);
    ::alarm(5);
    TranscriptConsole console;
    InputData data;
    std::string error;
    const bool ok = ReadInputFile("in.fifo", kScratchFileName, console, data, error);
    ::_exit(ok ? 10 : error == "cannot open in.fifo: interrupted by a signal (Interrupted system call)" ? 0 : 11);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::kill(child, SIGUSR1);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
  EXPECT_NE(WEXITSTATUS(status), 10) << "the interrupted open read as an input without lines";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "not the words of an interruption";
  EXPECT_FALSE(fs::exists(kScratchFileName));
}

// A FIFO named as the input file is read like any file, whenever its writer
// comes: it once read as an empty file (every value 0) when the writer had not
// opened it yet at the moment the stage did.
TEST(FifoRegression, FifoInputWaitsForItsWriter) {
  TempWorkdir work;
  ASSERT_EQ(::mkfifo("in.fifo", 0666), 0);
  const std::string bytes = "2454733.5        0.325   19.7\r\ne\t0.25\r\n";
  std::thread writer([&bytes] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Without a reader a non-blocking open fails: the writer then gives up after
    // three seconds instead of blocking the test.
    for (int k = 0; k < 300; ++k) {
      const int fd = ::open("in.fifo", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        ::fcntl(fd, F_SETFL, 0);
        EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  TranscriptConsole console;
  InputData data;
  std::string error;
  EXPECT_TRUE(ReadInputFile("in.fifo", kScratchFileName, console, data, error)) << error;
  writer.join();
  EXPECT_EQ(data.nominal.epoch, 2454733.5L);
  EXPECT_EQ(data.nominal.e, 0.25L);
  EXPECT_EQ(ReadBytes(kScratchFileName), "2454733.5        0.325   19.7\r\ne     0.25\r\n");
}
