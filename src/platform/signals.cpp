#include "platform/signals.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<SignalCleanup> g_cleanups[kMaxSignalCleanups];
static_assert(std::atomic<SignalCleanup>::is_always_lock_free, "cleanup slots are read in a signal handler");

std::atomic<SignalCleanup> g_before_stop{nullptr};
std::atomic<SignalCleanup> g_after_continue{nullptr};

// Sent signals whose default action ends the process (the real-time ones are
// added at run time: their numbers are not constants).
constexpr int kEnding[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGPIPE, SIGPROF, SIGVTALRM, SIGXCPU,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// Faults: raised by the processor (or by abort), taken over from the handler that
// was there before.
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS};

// What each signal did before the program's first handler for it.
struct sigaction g_before[NSIG];
bool g_before_known[NSIG];

// A stack of its own for the handlers, so that a stack overflow (SIGSEGV) can
// still be cleaned up after.
alignas(16) char g_handler_stack[64 * 1024];

void Remember(int signal_number) {
  if (signal_number <= 0 || signal_number >= NSIG || g_before_known[signal_number]) return;
  if (sigaction(signal_number, nullptr, &g_before[signal_number]) == 0) g_before_known[signal_number] = true;
}

bool IgnoredAtStart(int signal_number) {
  Remember(signal_number);
  return g_before_known[signal_number] && (g_before[signal_number].sa_flags & SA_SIGINFO) == 0 &&
         g_before[signal_number].sa_handler == SIG_IGN;
}

void SetAction(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigfillset(&action.sa_mask);  // nothing else runs while a handler does its work
  // SA_RESTART: a handler that returns (stop, continue) must not break the call
  // it came in, such as the open of a FIFO that waits for its writer.
  action.sa_flags = SA_ONSTACK | SA_RESTART;
  sigaction(signal_number, &action, nullptr);
}

void Unblock(int signal_number) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void EndBySignal(int signal_number) {
  RunSignalCleanups();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  raise(signal_number);  // held back until it is let through below
  Unblock(signal_number);
  _exit(128 + signal_number);  // not reached: the default action ends the process
}

void OnFault(int signal_number, siginfo_t* info, void*) {
  RunSignalCleanups();
  sigaction(signal_number, &g_before[signal_number], nullptr);
  if (info == nullptr || info->si_code <= 0) {
    // Sent (kill, raise, abort): send it again, to the handler from before.
    raise(signal_number);
    Unblock(signal_number);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
    raise(signal_number);
    _exit(128 + signal_number);
  }
  // Raised by the processor: the instruction faults again once this returns.
}

void OnStop(int) {
  const int saved_errno = errno;
  if (const SignalCleanup before = g_before_stop.load()) before();
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction ours {};
  sigaction(SIGTSTP, &stop, &ours);
  Unblock(SIGTSTP);
  raise(SIGTSTP);  // the process stops here, and goes on here after SIGCONT
  sigaction(SIGTSTP, &ours, nullptr);
  // Also when the stop was refused (an orphaned process group is not stopped).
  if (const SignalCleanup after = g_after_continue.load()) after();
  errno = saved_errno;
}

void OnContinue(int) {
  const int saved_errno = errno;
  if (const SignalCleanup after = g_after_continue.load()) after();
  errno = saved_errno;
}

void FillHeld(sigset_t& set) {
  sigemptyset(&set);
  for (int signal_number : kEnding) sigaddset(&set, signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) sigaddset(&set, signal_number);
  sigaddset(&set, SIGTSTP);
  sigaddset(&set, SIGCONT);
}

}  // namespace

void InstallSignalHandlers(bool ignore_interrupt) {
  stack_t current {};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
    stack_t own {};
    own.ss_sp = g_handler_stack;
    own.ss_size = sizeof g_handler_stack;
    sigaltstack(&own, nullptr);
  }
  for (int signal_number : kEnding) {
    if (IgnoredAtStart(signal_number)) continue;
    const bool interrupt = signal_number == SIGINT || signal_number == SIGQUIT;
    SetAction(signal_number, interrupt && ignore_interrupt ? SIG_IGN : EndBySignal);
  }
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    if (!IgnoredAtStart(signal_number)) SetAction(signal_number, EndBySignal);
  }
  for (int signal_number : kFaults) {
    if (IgnoredAtStart(signal_number)) continue;
    struct sigaction action {};
    action.sa_sigaction = OnFault;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigaction(signal_number, &action, nullptr);
  }
  // A write past the file size limit then fails with EFBIG instead of ending the process.
  Remember(SIGXFSZ);
  SetAction(SIGXFSZ, SIG_IGN);
}

void InstallStopHandlers(SignalCleanup before_stop, SignalCleanup after_continue) {
  g_before_stop.store(before_stop);
  g_after_continue.store(after_continue);
  if (!IgnoredAtStart(SIGTSTP)) SetAction(SIGTSTP, OnStop);
  Remember(SIGCONT);
  SetAction(SIGCONT, OnContinue);
}

SignalHold::SignalHold() noexcept {
  sigset_t set;
  FillHeld(set);
  pthread_sigmask(SIG_BLOCK, &set, &before_);
}

SignalHold::~SignalHold() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

void AddSignalCleanup(SignalCleanup fn) {
  if (fn == nullptr) return;
  for (auto& slot : g_cleanups) {
    if (slot.load() == fn) return;
  }
  for (auto& slot : g_cleanups) {
    SignalCleanup empty = nullptr;
    if (slot.compare_exchange_strong(empty, fn)) return;
  }
}

void RemoveSignalCleanup(SignalCleanup fn) {
  for (auto& slot : g_cleanups) {
    SignalCleanup expected = fn;
    slot.compare_exchange_strong(expected, nullptr);
  }
}

void RunSignalCleanups() noexcept {
  for (int i = kMaxSignalCleanups - 1; i >= 0; --i) {
    const SignalCleanup fn = g_cleanups[i].load();
    if (fn != nullptr) fn();
  }
}
