// orbclone: draws clones of an orbit from its covariance and writes a clone file.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "console/console_factory.h"
#include "core/exit_status.h"
#include "core/out_of_memory.h"
#include "platform/signals.h"
#include "platform/standard_descriptors.h"
#include "platform/system_clock.h"
#include "run/batch_run.h"
#include "run/clone_pipeline.h"
#include "run/clone_run.h"
#include "run/command_line.h"
#include "run/thread_count.h"
#include "run/written_report.h"

namespace {

int Main(int argc, char** argv) {
  // Before anything is opened: a closed stdout must not become the scratch file.
  if (const int error = OpenClosedStandardDescriptors()) {
    std::fprintf(stderr, "orbclone: cannot open /dev/null for a closed standard descriptor: %s\n",
                 std::strerror(error));
    return kExitFailed;
  }
  const CommandLine cl = ParseCommandLine(argc, argv);
  switch (cl.mode) {
    case CommandLine::Mode::kBatch: {
      // A batch run may be stopped with Ctrl+C; its temporary files go with it.
      InstallSignalHandlers(false);
      SystemClock system_clock;
      return BatchRun(cl.batch, system_clock);
    }
    case CommandLine::Mode::kInteractive:
      break;
    default:  // help, version, a usage error, the import, the export
      // The import and the export write their files through a temporary too.
      InstallSignalHandlers(false);
      return RunSimpleCommand(cl, stdout, stderr);
  }
  int threads = 0;
  std::string reason;
  if (!ResolveThreads(cl.threads, kMostDefaultCloneThreads, threads, reason)) {
    std::fprintf(stderr, "orbclone: %s\n", reason.c_str());
    return kExitUsage;
  }
  // The interactive console never breaks on Ctrl+C; SIGHUP and SIGTERM restore
  // the terminal and remove temporaries before the program ends.
  InstallSignalHandlers(true);
  SystemClock system_clock;
  FixedClock fixed_clock(cl.clock);
  Clock& clock = cl.has_clock ? static_cast<Clock&>(fixed_clock) : system_clock;
  bool on_terminal = false;
  WrittenCloneFile written;
  int status;
  {
    std::unique_ptr<Console> console = MakeConsole(&on_terminal);
    status = CloneRun(*console, clock, &written, threads);
  }  // the console is gone: the terminal is as it was before the dialogue
  // On a terminal the dialogue never says which clock reading seeded its clones:
  // one line below its last picture says it, so that the run can be repeated.
  // Without a terminal the transcript stays as it is.
  if (written.written && on_terminal) {
    std::fprintf(stderr, "orbclone: %s\n",
                 DialogueWrittenText(written.clone_file_name, written.clone_count, written.reading).c_str());
  }
  return status;
}

}  // namespace

// An allocation that fails ends the program with one line naming what could not
// be had and status 1, never an abort; the stack is unwound first, so every
// temporary goes with it and the terminal is as it was.
int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::bad_alloc& failure) {
    const bool named = dynamic_cast<const OutOfMemory*>(&failure) != nullptr;
    std::fprintf(stderr, "orbclone: %s\n", named ? failure.what() : "out of memory");
    return kExitFailed;
  }
}
