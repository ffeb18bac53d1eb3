// Signals: what the program does when it is told to stop.
//
// Cleanups (restore the terminal, remove a temporary file, erase a progress bar,
// ...) are registered in a fixed array of function pointers, so that a signal
// handler can run them without allocating. A cleanup runs in a signal handler: it
// must be async-signal-safe and it may run more than once (at a signal and again
// on the normal exit path).
//
// Every signal whose default action ends the process runs the cleanups first:
//   - sent ones (SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2,
//     SIGPIPE, SIGPOLL, SIGPROF, SIGVTALRM, SIGXCPU, SIGPWR, SIGSTKFLT and the
//     real-time signals): the cleanups, then the signal again with its default
//     action, so the process ends by it (a shell sees status 128 + signal);
//   - faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS): the cleanups, then
//     the handler that was there before (the default, or a sanitizer's report)
//     takes the fault: a fault raised by the processor happens again when the
//     handler returns, a sent one is raised again.
// SIGXFSZ is ignored: a write beyond the file size limit fails with EFBIG ("File
// too large") and the run reports it like any other write error.
// SIGTRAP is left to debuggers. A signal that was ignored when the program started
// (nohup, a background job of a script) stays ignored.
#pragma once

#include <signal.h>

using SignalCleanup = void (*)() noexcept;

// Most cleanups that can be registered at once; further ones are not kept.
inline constexpr int kMaxSignalCleanups = 16;

// Installs the handlers described above. SIGINT and SIGQUIT are ignored when
// ignore_interrupt is true (the interactive console never breaks on Ctrl+C). Safe
// to call more than once.
void InstallSignalHandlers(bool ignore_interrupt);

// Registers fn; a function already registered is not added twice.
void AddSignalCleanup(SignalCleanup fn);

// Takes fn out again (for a cleanup whose work is done).
void RemoveSignalCleanup(SignalCleanup fn);

// Runs the registered cleanups, from the last slot to the first (so, while none
// has been removed, the last registered first). Async-signal-safe.
void RunSignalCleanups() noexcept;

// Stop and continue (for a program that owns the terminal). SIGTSTP runs
// before_stop (which puts the terminal back), then stops the process by the
// default action of SIGTSTP; when the process goes on, and on every SIGCONT,
// after_continue runs (which takes the terminal again; anything more, such as a
// redraw, it leaves to the main loop through a flag). Both run in a signal
// handler: async-signal-safe. A SIGTSTP that was ignored at the start stays
// ignored. Safe to call more than once; the last pair counts.
void InstallStopHandlers(SignalCleanup before_stop, SignalCleanup after_continue);

// While it lives, the calling thread holds back the signals whose handlers write
// to the terminal (all of the above but the faults), so that a frame is never cut
// by a restore in the middle of a sequence; they come when it goes.
class SignalHold {
 public:
  SignalHold() noexcept;
  ~SignalHold();
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

 private:
  sigset_t before_;
};
