// One whole run from the command line: no dialogue and no key wait.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "input/input_file.h"
#include "run/schemes.h"

struct BatchOptions {
  std::string input_name;
  std::string output_name;   // ".KRT" is appended, as in the dialogue
  std::int32_t clone_count = 0;
  bool quiet = false;        // no echo of the input on stdout
  bool has_clock = false;
  TimeOfDay clock;           // the generator's reading when has_clock
  int threads = 0;           // --threads; 0: ORBCLONE_THREADS, else every CPU the process may use
  // --method and its options (run/schemes.h); random: the run above, as it is.
  // A deterministic scheme reads no clock (has_clock is then false). count_given:
  // --count was given (the sigma points need none).
  SchemeOptions scheme;
  bool count_given = true;
};

// Runs the stages with the same files, byte for byte, as the dialogue would give
// for the same answers and clock reading. The echo goes to stdout as plain text,
// messages to stderr ("orbclone: ..."), the clock reading used among them. A
// progress bar is drawn on stderr only when it is a terminal and the run takes
// more than a moment. Returns the exit status. A deterministic scheme's run
// (options.scheme) ends as a usage error (2) when its options do not fit the input
// (checked once the input is read: the echo has been printed, no clone file opened).
// A run without weights that took away an older NAME.WTS (or left an entry under
// that name that holds none) says so in a line "orbclone: note: ..." before the
// written line (OlderWeightsText).
int BatchRun(const BatchOptions& options, Clock& system_clock);
