// orbclone: draws clones of an orbit from its covariance and writes a clone file.
#include <cstdio>
#include <memory>

#include "platform/signals.h"
#include "platform/system_clock.h"
#include "run/batch_run.h"
#include "run/clone_run.h"
#include "run/command_line.h"
#include "run/console_factory.h"

int main(int argc, char** argv) {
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
    default:  // help, version, a usage error, the import
      return RunSimpleCommand(cl, stdout, stderr);
  }
  // The interactive console never breaks on Ctrl+C; SIGHUP and SIGTERM restore
  // the terminal and remove temporaries before the program ends.
  InstallSignalHandlers(true);
  SystemClock system_clock;
  FixedClock fixed_clock(cl.clock);
  Clock& clock = cl.has_clock ? static_cast<Clock&>(fixed_clock) : system_clock;
  std::unique_ptr<Console> console = MakeConsole();
  return CloneRun(*console, clock);
}
