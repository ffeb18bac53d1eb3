// orbclone export: a clone file's records for an integrator, in one of the formats
// of run/export_formats.h (Cartesian states as CSV, the elements as read as CSV,
// a Mercury6 small.in with its run's files, the state's covariance of the
// solution). The states are heliocentric (or barycentric with the Sun's state
// given), at the clone file's epoch, in the J2000 ecliptic or on the ICRF axes,
// for a GM of the Sun alone unless another is given; the conversion runs on every
// core (run/state_conversion.h).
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

// The export: reads the clone file, converts (for a format that needs states) and
// checks every record, then writes the file (atomically, through a temporary) or
// standard output, and the format's closing lines on err. Returns kExitWritten;
// kExitFailed with one line on err when the clone file cannot be read or is
// malformed (naming the line), when the file or a record cannot be written in the
// format (naming the record and its line), or when the output cannot be written
// (a failed export leaves no file and an older one untouched); kExitUsage for a
// bad ORBCLONE_THREADS.
int ExportCommand(const ExportOptions& options, std::FILE* out, std::FILE* err);
