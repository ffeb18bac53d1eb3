// One whole run from the command line: no dialogue and no key wait.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "input/input_file.h"

struct BatchOptions {
  std::string input_name;
  std::string output_name;   // ".KRT" is appended, as in the dialogue
  std::int32_t clone_count = 0;
  bool quiet = false;        // no echo of the input on stdout
  bool has_clock = false;
  TimeOfDay clock;           // the generator's reading when has_clock
  int threads = 0;           // --threads; 0: ORBCLONE_THREADS, else every CPU the process may use
};

// The rule for a clone file's name given without the dialogue (--output, Python's
// run()), the name before ".KRT": "" when it may be used, otherwise the one-line
// reason, without "orbclone: ". Refused:
//   - a name holding a control byte, NUL included ("invalid output name 'a?b': it
//     holds a control character"): the record names begin with the name's first
//     characters, and a line feed would break the record lines;
//   - a name with nothing after its last '/' ('', 'sub/', '/'), which would write
//     the hidden file NAME.KRT ("invalid output name 'sub/': no name before .KRT
//     (the clone file would be the hidden sub/.KRT)").
// (A name typed in the dialogue is taken as typed, an empty one included.)
std::string OutputNameProblem(std::string_view name);

// Runs the stages with the same files, byte for byte, as the dialogue would give
// for the same answers and clock reading. The echo goes to stdout as plain text,
// messages to stderr ("orbclone: ..."), the clock reading used among them. A
// progress bar is drawn on stderr only when it is a terminal and the run takes
// more than a moment. Returns the exit status.
int BatchRun(const BatchOptions& options, Clock& system_clock);
