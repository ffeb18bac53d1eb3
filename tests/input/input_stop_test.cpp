// The input stage's stop check: an input that never ends, or a FIFO that never
// gives a byte, must not keep the stage (and a Python caller waiting for Ctrl+C)
// for ever, nor leave a scratch file or a temporary behind.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "input/byte_reader.h"
#include "input/input_file.h"
#include "support/file_text.h"
#include "support/temp_workdir.h"
#include "support/transcript_console.h"

namespace fs = std::filesystem;

namespace {

volatile sig_atomic_t g_signalled = 0;

void NoteSignal(int) { g_signalled = 1; }

// How the input stage in the child ended (its exit status).
enum ChildEnd {
  kStoppedClean = 0,  // false, the stop's reason, nothing left in the folder
  kReadToTheEnd = 1,  // true: the stop was not heeded
  kOtherReason = 2,   // false with another reason
  kFileLeft = 3,      // stopped, but a scratch file or a temporary is left
};

// Runs the input stage on `input` in a child process (in the working directory)
// with a stop check: `stop_after` calls say false, then true; with `on_signal`,
// it says true only once a SIGALRM (armed for 50 ms, a handler that interrupts
// system calls) has come. The parent kills a child that is still running after 5
// s: a stage that never looks at its stop check fails instead of hanging.
// Returns the child's exit status, or -1 when it had to be killed.
int StoppedStageInChild(const char* input, int stop_after, bool on_signal, bool open_fifo_for_writing) {
  const pid_t child = ::fork();
  if (child == 0) {
    // A writer that never writes: the stage's open returns, its read waits.
    if (open_fifo_for_writing && ::open(input, O_RDWR | O_CLOEXEC) < 0) ::_exit(9);
    int calls = 0;
    const StopCheck stop = [&] {
      if (on_signal) return g_signalled != 0;
      return ++calls > stop_after;
    };
    if (on_signal) {
      struct sigaction action {};
      action.sa_handler = NoteSignal;  // no SA_RESTART: a waiting read or open returns EINTR
      ::sigaction(SIGALRM, &action, nullptr);
      itimerval timer{};
      timer.it_value.tv_usec = 50000;
      ::setitimer(ITIMER_REAL, &timer, nullptr);
    }
    TranscriptConsole console;
    InputData data;
    std::string error;
    if (ReadInputFile(input, kScratchFileName, console, data, error, stop)) ::_exit(kReadToTheEnd);
    if (error != kInputStoppedText) ::_exit(kOtherReason);
    for (const auto& entry : fs::directory_iterator(".")) {
      if (entry.path().filename() != input) ::_exit(kFileLeft);
    }
    ::_exit(kStoppedClean);
  }
  int status = 0;
  for (int waited = 0; ::waitpid(child, &status, WNOHANG) == 0; ++waited) {
    if (waited == 500) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

}  // namespace

TEST(InputStop, EndlessAndSilentInputsStopCleanly) {
  struct Case {
    const char* what;  // the fault each guards
    const char* input;
    bool fifo;          // made as a FIFO in the folder
    bool fifo_writer;   // a writer holds the FIFO open and writes nothing
    int stop_after;     // calls of the check that say false first
    bool on_signal;
  };
  const Case cases[] = {
      // An endless input read to the end of the disk: the check is asked while
      // data keeps coming, and the half-written scratch file is removed.
      {"endless data, stopped at once", "/dev/zero", false, false, 0, false},
      {"endless data, stopped later", "/dev/zero", false, false, 5, false},
      // A read that waits for ever: retried on EINTR without asking.
      {"a FIFO whose writer gives nothing", "in.fifo", true, true, 0, true},
      // An open that waits for a writer: an EINTR read as "no file", the
      // covariance then "singular (no covariance numbers were read)".
      {"a FIFO that no one opens", "in.fifo", true, false, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempWorkdir work;
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(c.input, 0600), 0);
    }
    const int end = StoppedStageInChild(c.input, c.stop_after, c.on_signal, c.fifo_writer);
    EXPECT_EQ(end, kStoppedClean) << "-1: still reading after 5 s; 1: read to the end; 2: another reason; "
                                     "3: a file left behind";
  }
}

// A stop check that never says stop changes nothing: the same scratch file and
// values as without one.
TEST(InputStop, ACheckThatSaysGoOnChangesNothing) {
  TempWorkdir work;
  const std::string input = std::string(ORBCLONE_SOURCE_DIR) + "/samples/halley_8.txt";
  TranscriptConsole plain_console, checked_console;
  InputData plain, checked;
  std::string error;
  ASSERT_TRUE(ReadInputFile(input, "plain.tmp", plain_console, plain, error)) << error;
  int calls = 0;
  const StopCheck go_on = [&calls] {
    ++calls;
    return false;
  };
  ASSERT_TRUE(ReadInputFile(input, "checked.tmp", checked_console, checked, error, go_on)) << error;
  EXPECT_GT(calls, 0);
  EXPECT_EQ(ReadBytes("plain.tmp"), ReadBytes("checked.tmp"));
  EXPECT_EQ(plain_console.transcript, checked_console.transcript);
  EXPECT_EQ(checked.parameter_count, 8);
  for (int r = 1; r <= 8; ++r) {
    for (int k = 1; k <= 8; ++k) EXPECT_EQ(plain.covariance(r, k), checked.covariance(r, k));
  }
}
