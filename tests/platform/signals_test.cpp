// Ending signals run the registered cleanups and then end the process by that signal.
#include "platform/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerTakesFaults = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizerTakesFaults = true;
#else
constexpr bool kSanitizerTakesFaults = false;
#endif
#else
constexpr bool kSanitizerTakesFaults = false;
#endif

int g_report_fd = -1;
void ReportA() noexcept { (void)!write(g_report_fd, "a", 1); }
void ReportB() noexcept { (void)!write(g_report_fd, "b", 1); }
void ReportC() noexcept { (void)!write(g_report_fd, "c", 1); }
void ReportStop() noexcept { (void)!write(g_report_fd, "S", 1); }
void ReportContinue() noexcept { (void)!write(g_report_fd, "C", 1); }

struct Outcome {
  bool killed_by_signal = false;
  int signal_number = 0;
  int exit_code = -1;
  std::string report;
};

// How the child meets its signal.
enum class Delivery {
  kRaise,          // raise(signal)
  kAbort,          // abort()
  kProcessorFault, // a write to a page that may not be written
};

// In a child: register cleanups, install the handlers, get the signal, and exit
// with 7 if still alive. With ignored_before, the signal is ignored before the
// handlers are installed (as nohup or a script's background job leaves it).
Outcome RunChild(int signal_number, bool ignore_interrupt, Delivery delivery = Delivery::kRaise,
                 bool ignored_before = false) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    g_report_fd = fds[1];
    const rlimit no_core{0, 0};  // the faults below would leave core files
    setrlimit(RLIMIT_CORE, &no_core);
    if (ignored_before) signal(signal_number, SIG_IGN);
    AddSignalCleanup(ReportA);
    AddSignalCleanup(ReportB);
    AddSignalCleanup(ReportA);  // already there: not twice
    AddSignalCleanup(ReportC);
    RemoveSignalCleanup(ReportC);
    InstallSignalHandlers(ignore_interrupt);
    switch (delivery) {
      case Delivery::kRaise:
        raise(signal_number);
        break;
      case Delivery::kAbort:
        abort();
      case Delivery::kProcessorFault: {
        void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page != MAP_FAILED) *static_cast<volatile char*>(page) = 1;
        break;
      }
    }
    _exit(7);
  }
  close(fds[1]);
  Outcome outcome;
  char buffer[16];
  for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;) outcome.report.append(buffer, static_cast<std::size_t>(got));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  outcome.killed_by_signal = WIFSIGNALED(status);
  outcome.signal_number = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

TEST(Signals, EndingSignalsRunTheCleanupsThenEndTheProcess) {
  struct Case {
    const char* what;  // the fault when the row fails
    int signal_number;
    bool ignore_interrupt;
    bool ends;
    Delivery delivery = Delivery::kRaise;
    bool ignored_before = false;
    bool sanitizer_takes_it = false;  // a sanitizer reports this fault itself
  } cases[] = {
      {"SIGTERM", SIGTERM, true, true},
      {"SIGHUP", SIGHUP, true, true},
      {"SIGINT when not ignored", SIGINT, false, true},
      {"SIGQUIT when not ignored", SIGQUIT, false, true},
      // These ended the process without a cleanup: temporaries left, line wrap off.
      {"SIGALRM", SIGALRM, true, true},
      {"SIGUSR1", SIGUSR1, true, true},
      {"SIGUSR2", SIGUSR2, true, true},
      {"SIGPIPE", SIGPIPE, true, true},
      {"SIGXCPU (CPU time limit)", SIGXCPU, true, true},
      {"SIGVTALRM", SIGVTALRM, true, true},
      {"SIGPROF", SIGPROF, true, true},
      {"SIGPOLL", SIGPOLL, true, true},
      {"SIGPWR", SIGPWR, true, true},
      {"first real-time signal", SIGRTMIN, true, true},
      {"last real-time signal", SIGRTMAX, true, true},
      // Faults: cleaned up after, then ended by the same signal.
      {"SIGSEGV sent", SIGSEGV, true, true, Delivery::kRaise, false, true},
      {"SIGBUS sent", SIGBUS, true, true, Delivery::kRaise, false, true},
      {"SIGFPE sent", SIGFPE, true, true, Delivery::kRaise, false, true},
      {"SIGILL sent", SIGILL, true, true},
      {"SIGSYS sent", SIGSYS, true, true},
      {"abort()", SIGABRT, true, true, Delivery::kAbort},
      {"a write to a read-only page", SIGSEGV, true, true, Delivery::kProcessorFault, false, true},
      // The interactive console never breaks on Ctrl+C.
      {"SIGINT ignored", SIGINT, true, false},
      {"SIGQUIT ignored", SIGQUIT, true, false},
      // A file size limit is a write error (EFBIG), not the end of the process.
      {"SIGXFSZ ignored", SIGXFSZ, false, false},
      // nohup: a hang-up that was ignored at the start stays ignored.
      {"SIGHUP ignored before the start", SIGHUP, false, false, Delivery::kRaise, true},
      {"SIGINT of a script's background job", SIGINT, false, false, Delivery::kRaise, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.sanitizer_takes_it && kSanitizerTakesFaults) continue;  // its report would fail the suite
    const Outcome outcome = RunChild(c.signal_number, c.ignore_interrupt, c.delivery, c.ignored_before);
    if (c.ends) {
      EXPECT_TRUE(outcome.killed_by_signal);
      EXPECT_EQ(outcome.signal_number, c.signal_number);
      EXPECT_EQ(outcome.report, "ba");  // each once, the last registered first
    } else {
      EXPECT_EQ(outcome.exit_code, 7);
      EXPECT_EQ(outcome.report, "");
    }
  }
}

// SIGXFSZ ignored: a write past the size limit fails with EFBIG, and the process
// lives to report it.
TEST(Signals, FileSizeLimitIsAWriteError) {
  const pid_t child = fork();
  if (child == 0) {
    InstallSignalHandlers(false);
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    char path[] = "/tmp/orbclone-fsize-XXXXXX";
    const int fd = mkstemp(path);
    unlink(path);
    static char block[8192];
    const ssize_t first = write(fd, block, sizeof block);   // cut at the limit
    const ssize_t second = write(fd, block, sizeof block);  // nothing more fits
    _exit(first == 4096 && second < 0 && errno == EFBIG ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// SIGTSTP: the terminal's cleanup, the stop, and after SIGCONT the terminal taken
// again; a SIGCONT alone (after SIGSTOP) takes the terminal again too.
TEST(Signals, StopRestoresAndContinueTakesTheTerminalAgain) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  if (child == 0) {
    // A group of its own, whose parent (this test) stands in another group of the
    // same session: the kernel stops only a process group that is not orphaned, and
    // a test run without a shell (CI, setsid) may itself be in an orphaned one.
    setpgid(0, 0);
    close(fds[0]);
    g_report_fd = fds[1];
    InstallSignalHandlers(true);
    InstallStopHandlers(ReportStop, ReportContinue);
    (void)!write(g_report_fd, "R", 1);  // ready: a signal before this would meet the default actions
    for (;;) pause();
  }
  close(fds[1]);
  // A change of state that does not come within 20 s fails the test instead of
  // hanging it.
  auto wait_for = [&](int options) {
    int status = 0;
    pid_t got = 0;
    for (int tries = 0; tries < 2000 && (got = waitpid(child, &status, options | WNOHANG)) == 0; ++tries) {
      usleep(10000);
    }
    EXPECT_EQ(got, child);
    return got == child ? status : 0;
  };
  auto read_report = [&](std::size_t count) {
    std::string report;
    char c;
    pollfd ready{fds[0], POLLIN, 0};
    while (report.size() < count && poll(&ready, 1, 20000) == 1 && read(fds[0], &c, 1) == 1) report.push_back(c);
    return report;
  };
  ASSERT_EQ(read_report(1), "R");
  kill(child, SIGTSTP);
  EXPECT_TRUE(WIFSTOPPED(wait_for(WUNTRACED)));
  EXPECT_EQ(read_report(1), "S");  // restored before the stop
  kill(child, SIGCONT);
  EXPECT_TRUE(WIFCONTINUED(wait_for(WCONTINUED)));
  // Taken again by the stop handler once it goes on, and by the SIGCONT handler.
  EXPECT_EQ(read_report(2), "CC");
  kill(child, SIGSTOP);
  EXPECT_TRUE(WIFSTOPPED(wait_for(WUNTRACED)));
  kill(child, SIGCONT);
  EXPECT_TRUE(WIFCONTINUED(wait_for(WCONTINUED)));
  EXPECT_EQ(read_report(1), "C");
  kill(child, SIGKILL);
  wait_for(0);
  close(fds[0]);
}

}  // namespace
