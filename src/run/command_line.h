// The command line: with no arguments the program is the interactive dialogue;
// arguments ask for a batch run, a fixed clock reading, an import, help or version.
#pragma once

#include <string>
#include <vector>

#include "core/clock.h"
#include "run/batch_run.h"

struct CommandLine {
  enum class Mode { kInteractive, kBatch, kImport, kHelp, kVersion, kUsageError };
  Mode mode = Mode::kInteractive;
  bool has_clock = false;
  TimeOfDay clock;
  BatchOptions batch;
  std::vector<std::string> import_args;  // the words after "import"
  std::string error;                     // for kUsageError: one line, without "orbclone: "
};

CommandLine ParseCommandLine(int argc, const char* const* argv);

// The text of --help.
const char* UsageText();
