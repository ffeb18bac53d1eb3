// The options of a run (orbclone --input ... and Python's run()), one row each:
// its long name (Python's keyword is the name with '_' for '-'), its letter, the
// kind of its value, the scheme it belongs to, its default and its help. From the
// table come --help's option block (OptionHelpBlock), the command line's scan
// (run/command_line.cpp), the scheme options' values and defaults
// (SetSchemeOption, SchemeOptions()), and Python's run(), which takes the table
// as orbclone._core.OPTIONS: a new option of a scheme is one row here and its
// field in SchemeOptions.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/real.h"
#include "run/schemes.h"
#include "run/value_rules.h"

// What an option's value is, and so the rule it is read by.
enum class OptionKind {
  kFlag,            // no value
  kText,            // a text taken as it is (a file name)
  kName,            // the output name (OutputNameProblem)
  kCount,           // the count rule (run/value_rules.h)
  kClock,           // a clock reading HH:MM:SS.mmm
  kThreads,         // the thread rule
  kMethod,          // a scheme's word
  kNumber,          // a number, finite
  kPositiveNumber,  // a number, finite and above 0
  kSpacing,         // the line of variations' spacing: "uniform" or "probability"
  kScaling,         // its scaling: "sigma" or "none"
  kFormat,          // the export's format word (run/export_formats.h)
  kFrame,           // the states' frame: "ecliptic" or "equatorial"
  kGm,              // GM in au^3/d^2, a number above 0
};

// One option of a command.
struct OptionRow {
  int id;                       // the command's own code for it
  const char* name;             // --name
  char letter;                  // -x; 0: a long name alone
  OptionKind kind;
  const char* value_name;       // --help's name of its value ("FILE"); nullptr for a flag
  // --help's words: '\n' begins a line under the first; "{default}" stands for
  // default_text, "{most_clones}" for kMostClones.
  const char* help;
  std::optional<SamplingMethod> scheme = std::nullopt;  // the scheme it belongs to; none: every run's
  const char* default_text = nullptr;                   // a scheme option's value when it is not given
  Real SchemeOptions::*number = nullptr;                // kNumber, kPositiveNumber: the value it sets
};

// The codes of the run's options: every option of a sampling scheme has the one
// code kSchemeOption (its row says the rest), so that a new one is a row alone.
enum RunOption { kInput, kOutput, kCount, kClock, kQuiet, kThreads, kMethod, kSchemeOption, kHelp, kVersion };
extern const std::span<const OptionRow> kRunOptions;

// The row of a run's option by its long name ("lov-sigma") or Python's keyword
// ("lov_sigma"), or nullptr.
const OptionRow* FindRunOption(std::string_view name);
// Python's keyword of a row: its name with '_' for '-'.
std::string OptionKeyword(const OptionRow& row);

// --help's lines of the options: "  -i, --input FILE     the elements-..." (the
// words from column 24, each line after the first indented to it), each line
// ending with LF.
std::string OptionHelpBlock(std::span<const OptionRow> rows);

// Sets the value of the scheme option `row` (one with a scheme) in `scheme`: from
// the text of the command line (a number as std::from_chars reads it, a '+'
// allowed in front, or a word), or from a number (Python's). The refusal names
// the value `name` and shows it as `shown`.
Refusal SetSchemeOption(const OptionRow& row, std::string_view text, std::string_view name, std::string_view shown,
                        SchemeOptions& scheme);
Refusal SetSchemeNumber(const OptionRow& row, Real value, std::string_view name, std::string_view shown,
                        SchemeOptions& scheme);

// A number as the command line takes one: a decimal number as std::from_chars
// reads it (the same in every locale), a '+' allowed in front, the whole text,
// finite. False for anything else.
bool ParseOptionNumber(std::string_view text, Real& value);
