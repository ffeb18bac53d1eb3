// The command line: with no arguments the program is the interactive dialogue;
// arguments ask for a batch run, a fixed clock reading, an import, an export, help
// or version.
//
// The main command line, `orbclone import` and `orbclone export` are read by one
// parser over the C library's getopt_long, so they follow the same GNU rules: -oFILE
// and -o FILE, --output=FILE and --output FILE, unambiguous abbreviations of long
// names (--out), "--" to end the options, and getopt's own wording for what is wrong.
#pragma once

#include <cstdio>
#include <string>

#include "core/clock.h"
#include "import/sbdb_import.h"
#include "run/batch_run.h"
#include "run/export_command.h"

struct CommandLine {
  enum class Mode { kInteractive, kBatch, kImport, kHelp, kImportHelp, kVersion, kUsageError, kExport, kExportHelp };
  Mode mode = Mode::kInteractive;
  bool has_clock = false;
  TimeOfDay clock;
  int threads = 0;  // --threads (also in batch.threads); 0 when not given
  BatchOptions batch;
  ImportOptions import;
  ExportOptions export_options;  // for kExport
  std::string error;         // for kUsageError: one line, without "orbclone: "
  std::string help_command;  // for kUsageError: whose --help to read ("orbclone", "orbclone import", ...)
};

// Parses argv[1..argc-1]; argv[0] is not read. May be called any number of times
// in one process (getopt_long's state is reset at each call).
CommandLine ParseCommandLine(int argc, const char* const* argv);

// The text of --help.
const char* UsageText();

// What the command line asks for that is not a clone run: help, version, a usage
// error ("orbclone: ..." and the help to read, on err), the import or the export.
// Returns the exit status. For kBatch and kInteractive, which main wires to the terminal and
// the clock, it does nothing and returns kExitUsage.
int RunSimpleCommand(const CommandLine& command_line, std::FILE* out, std::FILE* err);
