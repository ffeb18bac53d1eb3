#include "platform/signals.h"

#include <signal.h>

#include <atomic>

namespace {

std::atomic<SignalCleanup> g_cleanups[kMaxSignalCleanups];
static_assert(std::atomic<SignalCleanup>::is_always_lock_free, "cleanup slots are read in a signal handler");

void EndBySignal(int signal_number) {
  RunSignalCleanups();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal_number);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(signal_number);
}

void Install(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // The other ending signals wait while the cleanups run.
  sigaddset(&action.sa_mask, SIGHUP);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGQUIT);
  action.sa_flags = 0;
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

void InstallSignalHandlers(bool ignore_interrupt) {
  Install(SIGHUP, EndBySignal);
  Install(SIGTERM, EndBySignal);
  Install(SIGINT, ignore_interrupt ? SIG_IGN : EndBySignal);
  Install(SIGQUIT, ignore_interrupt ? SIG_IGN : EndBySignal);
}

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
