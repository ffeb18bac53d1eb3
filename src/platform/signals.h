// Signals: what the program does when it is told to stop.
//
// Cleanups (restore the terminal, remove a temporary file, ...) are registered in
// a fixed array of function pointers, so the signal handler can run them without
// allocating. A cleanup runs in a signal handler: it must be async-signal-safe and
// it may run more than once (at a signal and again on the normal exit path).
#pragma once

using SignalCleanup = void (*)() noexcept;

// Most cleanups that can be registered at once; further ones are not kept.
inline constexpr int kMaxSignalCleanups = 16;

// SIGINT and SIGQUIT are ignored when ignore_interrupt is true (the interactive
// console never breaks on Ctrl+C). SIGHUP and SIGTERM, and SIGINT and SIGQUIT when
// they are not ignored, run the cleanups and then end the process by that signal
// (the default action, raised again). Safe to call more than once.
void InstallSignalHandlers(bool ignore_interrupt);

// Registers fn; a function already registered is not added twice.
void AddSignalCleanup(SignalCleanup fn);

// Takes fn out again (for a cleanup whose work is done).
void RemoveSignalCleanup(SignalCleanup fn);

// Runs the registered cleanups, from the last slot to the first (so, while none
// has been removed, the last registered first). Async-signal-safe.
void RunSignalCleanups() noexcept;
