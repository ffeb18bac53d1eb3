// The formats of `orbclone export`, one row each, and the export's options. From
// the rows come the --format words and their rule, the usage line, --help's
// words, and which options apply to which formats (--frame to those that make
// states, --mercury-style to Mercury's, ...); run/export_command.cpp drives any row
// the same way (read the solution a row needs, read the clone file, convert when
// it needs states, check, then header, records and summary, and the files a row
// writes beside its own under --output-dir). A new format is a writer in
// src/output (output/export_text.h) and one row here.
//
// A row's functions are pure and keep nothing: record() formats one record into
// the text it is given, so that the records of a block are formatted by a worker
// into a buffer of its own, and the blocks' texts written in order (the export
// streams: the records of one block at a time, on every core). What a row needs
// beyond the record comes through ExportContext: the file's facts, every option
// as given (ExportContext::options), so that a new option reaches the rows
// without any change to the driver, and the solution read for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/elements.h"
#include "core/real.h"
#include "orbit/conic.h"
#include "output/export_text.h"
#include "run/run_options.h"

// --units: the states' units.
enum class StateUnits {
  kAu,  // au and au/d (the default)
  kKm,  // km and km/s, as the database's ephemeris service writes vector tables with KM-S
};

// --time: the time column of the states CSV, after code (the epoch, TDB).
enum class TimeColumn {
  kNone,  // none (the default)
  kJd,    // jdtdb: the Julian date
  kMjd,   // mjdtdb: the modified Julian date, JD - 2400000.5
};

// One record of the clone file, as a format's functions see it.
struct ExportRecord {
  std::int64_t index = 0;                // the record index, from 0 (the nominal)
  std::string name;                      // the record name, as the file writes it
  std::int32_t code = 0;                 // the deviation code
  Real values[kCloneValues] = {};        // e q tp node w i a1 a2 a3 (kParameters' order)
  const CartesianState* state = nullptr; // its state, for a format that needs states
};

struct ExportOptions;  // run/export_command.h

// The solution a row reads besides the clone file (state-covariance: --input),
// made ready before the clone file is read: its nominal state at its epoch (in the
// options' frame, with their GM; heliocentric, au and au/d) and the state's
// covariance J C J^T.
struct ExportSolution {
  std::string source;        // the input file, as named
  NominalElements nominal;   // as the input stage read it
  int n = 0;                 // its varied parameters
  CartesianState state;      // the nominal state
  Matrix covariance;         // n x n: x y z vx vy vz, then the A rows n varies
  std::string warning;       // the covariance's asymmetry beyond its digits, or ""
};

// What every record of one export shares: the same for every block and thread,
// read only while the records are formatted.
struct ExportContext {
  const ExportOptions* options = nullptr;  // the export's options, every one as given
  const ExportSolution* solution = nullptr;  // for a row that needs one
  std::string source;          // the clone file, as named ("standard input" for "-")
  std::size_t count = 0;       // its records
  Real epoch = 0;              // its header's epoch (JD)
  Real gm = 0;                 // the states' GM, au^3/d^2
  ReferenceFrame frame = ReferenceFrame::kEcliptic;  // the states' axes
  bool forces = false;         // some record has an A1, A2 or A3 other than 0 (known before any record is formatted)
};

// A file a row writes beside its own under --output-dir: its name in the folder
// and its text.
struct ExportCompanion {
  const char* name;
  std::string text;
};

struct ExportFormat {
  const char* word;    // --format WORD
  // --help's words: '\n' begins a line under the first, the lines after the first
  // start two blanks further in.
  const char* help;
  bool needs_states;   // its records are converted to states first (with --frame and --gm)
  bool needs_epoch;    // the clone file's epoch must be a finite Julian date (when it has records)
  bool needs_solution; // the solution's input file (--input) is read first (ReadExportSolution)
  // The options of kFormatOptions it takes (bit 1 << ExportOption); the others
  // given with it are refused.
  unsigned options;
  // Its file's name in the folder of --output-dir (a row that takes the option).
  const char* file_in_folder;
  // Why the file as a whole cannot be written ("has N records: ...", after its
  // name), or ""; nullptr: any file can.
  std::string (*file_check)(const ExportContext& context);
  // Why the record cannot be written ("q is -0.5; ..."); nullptr: every record can.
  bool (*record_check)(const ExportRecord& record, const ExportContext& context, std::string& why);
  void (*header)(std::string& out, const ExportContext& context);
  void (*record)(std::string& out, const ExportRecord& record, const ExportContext& context);
  // The lines on stderr once written to `where` (each after "orbclone: ").
  std::vector<std::string> (*summary)(const ExportContext& context, const std::string& where);
  // The files written beside its own under --output-dir; nullptr: none.
  std::vector<ExportCompanion> (*companions)(const ExportContext& context);
};

extern const std::span<const ExportFormat> kExportFormats;

// The format of --format WORD, or the refusal ("--format must be 'states',
// 'elements', 'mercury' or 'state-covariance', not 'csv'").
Refusal ParseExportFormat(std::string_view word, std::string_view name, std::string_view shown,
                          const ExportFormat*& format);
// The words of the formats, joined: "states, elements, mercury or
// state-covariance" (", " and " or "), or with "|"; of those that take the export
// option `option` alone when it is one of kFormatOptions (-1: every format).
std::string ExportFormatWords(bool bar, int option = -1);

// --mercury-style: the style of Mercury's small.in (output/export_text.h's
// MercuryStyle), and the row that writes it: `mercury` is the Cartesian style, the
// cometary one a row of its own (the same word, options and files; its records
// need no states).
const ExportFormat* MercuryFormatInStyle(const ExportFormat* format, MercuryStyle style);

// The export's options, in --help's order.
enum ExportOption {
  kExportFormat,
  kExportOutput,
  kExportOutputDir,
  kExportFrame,
  kExportGm,
  kExportSunState,
  kExportUnits,
  kExportTime,
  kExportMercuryStyle,
  kExportInput,
  kExportThreads,
  kExportHelp,
};
extern const std::span<const OptionRow> kExportOptions;
// The options that apply to some formats alone (ExportFormat::options says which).
inline constexpr unsigned kFormatOptions = 1u << kExportOutputDir | 1u << kExportFrame | 1u << kExportGm |
                                           1u << kExportSunState | 1u << kExportUnits | 1u << kExportTime |
                                           1u << kExportMercuryStyle | 1u << kExportInput;

// The words of --units, --time and --mercury-style, each rule's one refusal
// ("--units must be 'au' or 'km', not 'mi'").
Refusal ParseStateUnits(std::string_view word, std::string_view name, std::string_view shown, StateUnits& units);
Refusal ParseTimeColumn(std::string_view word, std::string_view name, std::string_view shown, TimeColumn& time);
Refusal ParseMercuryStyle(std::string_view word, std::string_view name, std::string_view shown,
                          MercuryStyle& style);
// --sun-state x,y,z,vx,vy,vz: six numbers as the command line reads one
// (ParseOptionNumber), comma-separated. False for anything else.
bool ParseSunState(std::string_view text, CartesianState& sun);

// Reads the solution of `input` (an input file, through the input stage in a
// private scratch folder, as Python's read_input) and makes its state and the
// state's covariance with `gm` in `frame`. False with the one line of the failure
// (the input stage's, the covariance's, or "the nominal orbit of 'X' has no
// state: ...").
bool ReadExportSolution(const std::string& input, Real gm, ReferenceFrame frame, ExportSolution& solution,
                        std::string& error);

// The folder of --output-dir, made when it does not exist and removed again (when
// still empty) unless Keep() is called: a failed export leaves no folder it made.
class OutputFolder {
 public:
  OutputFolder() = default;
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;
  ~OutputFolder();
  // True when `path` is a folder or has been made one; false with the reason.
  bool Make(const std::string& path, std::string& error);
  void Keep() { made_.clear(); }

 private:
  std::string made_;  // the folder made here, until kept
};

// The text of `orbclone export --help`.
std::string ExportHelpText();
