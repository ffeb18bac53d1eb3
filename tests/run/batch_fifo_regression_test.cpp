// Regression found by the bad-input table: a batch run whose input is a FIFO.
#include <fcntl.h>
#include <sys/inotify.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "run/batch_run.h"
#include "support/file_text.h"
#include "support/temp_workdir.h"

namespace {

// A writer already waiting on the FIFO, as a shell's "producer > fifo" is: it
// opens (and so waits for the first reader), writes the input and closes.
pid_t StartWriter(const std::string& input) {
  const pid_t writer = ::fork();
  if (writer == 0) {
    ::alarm(10);
    ::signal(SIGPIPE, SIG_IGN);
    const int fd = ::open("in.fifo", O_WRONLY | O_CLOEXEC);
    const bool written = fd >= 0 && ::write(fd, input.data(), input.size()) == static_cast<ssize_t>(input.size());
    ::_exit(written ? 0 : 1);
  }
  return writer;
}

pid_t StartBatchRun(const char* input_name) {
  const pid_t run = ::fork();
  if (run == 0) {
    ::alarm(5);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    BatchOptions options;
    options.input_name = input_name;
    options.output_name = "o";
    options.clone_count = 3;
    options.quiet = true;
    options.has_clock = true;
    FixedClock unused({});
    ::_exit(BatchRun(options, unused));
  }
  return run;
}

// How many times a reader closed the watched file, from its inotify events.
int ReaderCloses(int inotify_fd) {
  int closes = 0;
  alignas(inotify_event) char buffer[4096];
  for (ssize_t got; (got = ::read(inotify_fd, buffer, sizeof buffer)) > 0;) {
    for (char* p = buffer; p < buffer + got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(p);
      if (event->mask & IN_CLOSE_NOWRITE) ++closes;
      p += sizeof(inotify_event) + event->len;
    }
  }
  return closes;
}

}  // namespace

// The run once tried its input (open, close) before reading it. On a FIFO that
// hands the waiting writer a reader that goes away again: a writer that writes
// in that moment gets EPIPE, or writes and closes and its data is dropped with
// the pipe, and the run then waits for ever for a writer (seen as a hang on a
// busy machine). The input must be opened once, and read from that opening.
TEST(BatchFifoRegression, FifoInputIsOpenedOnceAndRead) {
  TempWorkdir work;
  ASSERT_EQ(::mkfifo("in.fifo", 0666), 0);
  const std::string input = ReadBytes(std::string(ORBCLONE_SOURCE_DIR) + "/samples/eros_6.txt");
  ASSERT_FALSE(input.empty());
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, "in.fifo", IN_CLOSE_NOWRITE), 0);

  const pid_t writer = StartWriter(input);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the writer waits in open
  const pid_t run = StartBatchRun("in.fifo");
  int writer_status = 0, run_status = 0;
  ::waitpid(run, &run_status, 0);
  ::waitpid(writer, &writer_status, 0);
  // Either way the fault shows: the run reads from a second opening (two reader
  // closes), or the writer's data went with the first and the run waits for ever.
  EXPECT_LE(ReaderCloses(watch), 1) << "the run opened its FIFO input more than once";
  ::close(watch);
  const bool hung = WIFSIGNALED(run_status) && WTERMSIG(run_status) == SIGALRM;
  EXPECT_FALSE(hung) << "the run waited for ever: the writer's data was lost";
  EXPECT_TRUE(hung || (WIFEXITED(run_status) && WEXITSTATUS(run_status) == 0)) << "run wait status " << run_status;
  EXPECT_TRUE(WIFEXITED(writer_status) && WEXITSTATUS(writer_status) == 0) << "the writer lost its reader";
  EXPECT_TRUE(std::filesystem::is_regular_file("o.KRT"));
}
