// orbclone export: a clone file's records for an integrator, in one of the formats
// of run/export_formats.h (Cartesian states as CSV, the elements as read as CSV,
// a Mercury6 small.in with its run's files, the state's covariance of the
// solution). The states are heliocentric (or barycentric with the Sun's state
// given), at the clone file's epoch, in the J2000 ecliptic or on the ICRF axes,
// for a GM of the Sun alone unless another is given; the reading, the conversion
// and the text run on every core.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "core/real.h"
#include "orbit/conic.h"
#include "orbit/orbit_constants.h"
#include "run/export_formats.h"

// What `orbclone export` is asked to do (its words are read by the command line's parser).
struct ExportOptions {
  std::string clone_file;
  const ExportFormat* format = &kExportFormats[0];
  std::optional<std::string> output_path;  // none or "-": standard output
  ReferenceFrame frame = ReferenceFrame::kEcliptic;
  Real gm = kGmSun;
  int threads = 0;  // --threads; 0: ORBCLONE_THREADS, else every CPU the process may use
  std::optional<std::string> output_dir;    // --output-dir: output_path is the row's file in it
  std::optional<CartesianState> sun_state;  // --sun-state (au, au/d, in `frame`): barycentric states
  StateUnits units = StateUnits::kAu;       // --units
  TimeColumn time = TimeColumn::kNone;      // --time
  MercuryStyle mercury_style = MercuryStyle::kCartesian;  // --mercury-style (format is its row)
  std::optional<std::string> input_path;    // --input: the solution's input file (state-covariance)
};

// A GM (au^3/d^2) as typed: a decimal number above 0 ("2.9591220828411951e-4",
// read by std::from_chars, so never by the locale's rules). False for anything else.
bool ParseGm(std::string_view text, Real& gm);

// The export, streamed: for a row that needs it the solution's input file read
// first (--input), the clone file surveyed (its first pass), then its
// chunks of records (about 1 MiB of the file each) read, converted (for a format
// that needs states), checked and formatted on `threads` threads, and written in
// record order by the calling thread, to a file (atomically, through a
// temporary) or standard output; the format's closing lines on err. The memory is
// the blocks in flight (a few MB a thread), not the file. Every thread count
// writes the same bytes. The clone file "-" is standard input. Under
// --output-dir the row's files beside its own (Mercury's big.in, param.in,
// files.in) are written to temporaries before the first record and put in place
// with it as one (OutputFile::CommitSet): all of them, or on a failure none, the
// older ones untouched, and no folder the export made.
//
// Returns kExitWritten; kExitFailed with one line on err when the clone file
// cannot be read or is malformed (naming the line), when the file or a record
// cannot be written in the format (naming the first such record in the file's
// order), when an output is the clone file or the solution's input file itself,
// when the solution cannot be read, or when the output cannot be
// written (a standard output closed when the program started among them). A
// failed export leaves no file and an older one untouched; output that is seen
// as it is written (standard output, a FIFO, a device) gets no byte unless every
// record was read, converted and checked first (a pass without the text); only a
// write that fails there, or a clone file changed between the two passes, can
// leave part of the text. kExitUsage for a bad ORBCLONE_THREADS. Memory that
// cannot be had throws OutOfMemory (every thread joined, no file left).
int ExportCommand(const ExportOptions& options, std::FILE* out, std::FILE* err);
