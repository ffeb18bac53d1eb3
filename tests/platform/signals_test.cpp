// Ending signals run the registered cleanups and then end the process by that signal.
#include "platform/signals.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

int g_report_fd = -1;
void ReportA() noexcept { (void)!write(g_report_fd, "a", 1); }
void ReportB() noexcept { (void)!write(g_report_fd, "b", 1); }
void ReportC() noexcept { (void)!write(g_report_fd, "c", 1); }

struct Outcome {
  bool killed_by_signal = false;
  int signal_number = 0;
  int exit_code = -1;
  std::string report;
};

// In a child: register cleanups, install the handlers, raise the signal, and exit
// with 7 if still alive.
Outcome RunChild(int signal_number, bool ignore_interrupt) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    g_report_fd = fds[1];
    AddSignalCleanup(ReportA);
    AddSignalCleanup(ReportB);
    AddSignalCleanup(ReportA);  // already there: not twice
    AddSignalCleanup(ReportC);
    RemoveSignalCleanup(ReportC);
    InstallSignalHandlers(ignore_interrupt);
    raise(signal_number);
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
    const char* what;
    int signal_number;
    bool ignore_interrupt;
    bool ends;
  } cases[] = {
      {"SIGTERM", SIGTERM, true, true},
      {"SIGHUP", SIGHUP, true, true},
      {"SIGINT when not ignored", SIGINT, false, true},
      {"SIGQUIT when not ignored", SIGQUIT, false, true},
      // The interactive console never breaks on Ctrl+C.
      {"SIGINT ignored", SIGINT, true, false},
      {"SIGQUIT ignored", SIGQUIT, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome outcome = RunChild(c.signal_number, c.ignore_interrupt);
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

}  // namespace
