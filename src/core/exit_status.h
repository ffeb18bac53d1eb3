// The program's exit statuses, for the dialogue, the batch run and the import.
#pragma once

inline constexpr int kExitWritten = 0;        // the clone file (or the imported input file) was written
inline constexpr int kExitSuccess = 0;        // a command that writes no file did what it was asked (--help, --version)
inline constexpr int kExitFailed = 1;         // a run or an import that ended without its file
inline constexpr int kExitUsage = 2;          // a bad command line
inline constexpr int kExitInterrupted = 130;  // stopped by an interrupt (128 + SIGINT)
