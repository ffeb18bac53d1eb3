// The formats of `orbclone export`, one row each, and the export's options. From
// the rows come the --format words and their rule, the usage line, --help's
// words, and the rule that --frame and --gm apply only to the formats that need
// states; run/export_command.cpp drives any row the same way (read, convert when
// it needs states, check, then header, records and summary). A new format is a
// writer in src/output (output/export_text.h) and one row here.
//
// A row's functions are pure and keep nothing: record() formats one record into
// the text it is given, so that the records of a block are formatted by a worker
// into a buffer of its own, and the blocks' texts written in order (the export
// streams: the records of one block at a time, on every core). What a row needs
// beyond the record comes through ExportContext: the file's facts, and every
// option as given (ExportContext::options), so that a new option reaches the
// rows without any change to the driver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/elements.h"
#include "core/real.h"
#include "orbit/conic.h"
#include "run/run_options.h"

// One record of the clone file, as a format's functions see it.
struct ExportRecord {
  std::int64_t index = 0;                // the record index, from 0 (the nominal)
  std::string name;                      // the record name, as the file writes it
  std::int32_t code = 0;                 // the deviation code
  Real values[kCloneValues] = {};        // e q tp node w i a1 a2 a3 (kParameters' order)
  const CartesianState* state = nullptr; // its state, for a format that needs states
};

struct ExportOptions;  // run/export_command.h

// What every record of one export shares: the same for every block and thread,
// read only while the records are formatted.
struct ExportContext {
  const ExportOptions* options = nullptr;  // the export's options, every one as given
  std::string source;          // the clone file, as named ("-": standard input)
  std::size_t count = 0;       // its records
  Real epoch = 0;              // its header's epoch (JD)
  Real gm = 0;                 // the states' GM, au^3/d^2
  ReferenceFrame frame = ReferenceFrame::kEcliptic;  // the states' axes
  bool forces = false;         // some record has an A1, A2 or A3 other than 0 (known before any record is formatted)
};

struct ExportFormat {
  const char* word;    // --format WORD
  // --help's words: '\n' begins a line under the first, the lines after the first
  // start two blanks further in.
  const char* help;
  bool needs_states;   // its records are converted to states first; --frame and --gm apply to it
  bool needs_epoch;    // the clone file's epoch must be a finite Julian date (when it has records)
  // Why the file as a whole cannot be written ("has N records: ...", after its
  // name), or ""; nullptr: any file can.
  std::string (*file_check)(const ExportContext& context);
  // Why the record cannot be written ("q is -0.5; ..."); nullptr: every record can.
  bool (*record_check)(const ExportRecord& record, std::string& why);
  void (*header)(std::string& out, const ExportContext& context);
  void (*record)(std::string& out, const ExportRecord& record, const ExportContext& context);
  // The lines on stderr once written to `where` (each after "orbclone: ").
  std::vector<std::string> (*summary)(const ExportContext& context, const std::string& where);
};

extern const std::span<const ExportFormat> kExportFormats;

// The format of --format WORD, or the refusal ("--format must be 'states',
// 'elements' or 'mercury', not 'csv'").
Refusal ParseExportFormat(std::string_view word, std::string_view name, std::string_view shown,
                          const ExportFormat*& format);
// The words of the formats, joined: "states, elements or mercury" (", " and " or
// "), or with "|": "states|elements|mercury"; of those that need states alone
// when states_only.
std::string ExportFormatWords(bool bar, bool states_only = false);

// The export's options, in --help's order.
enum ExportOption { kExportFormat, kExportOutput, kExportFrame, kExportGm, kExportThreads, kExportHelp };
extern const std::span<const OptionRow> kExportOptions;

// The text of `orbclone export --help`.
std::string ExportHelpText();
