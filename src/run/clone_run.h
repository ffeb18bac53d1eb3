// CloneRun, the interactive run: the dialogue (three prompts on the console), then
// the stages that every run shares (RunStages of the random clones: the input
// stage, the inversion and factorisation, and the clone file, in this order), then
// the closing message and key. The batch run (BatchRun) and the Python module call
// RunStages without the dialogue.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/console.h"

// The typed count: ParseNumber, rounded to the nearest integer (halves to even)
// as a signed 64-bit integer (a value outside that range gives 0), of which the
// low 32 bits, read as a signed integer, are the count.
std::int32_t CloneCountFromText(std::string_view text);

// What an interactive run that wrote its clone file reports to its caller, which
// says it once the terminal is restored.
struct WrittenCloneFile {
  bool written = false;          // the clone file is in place and the closing key was read
  std::string clone_file_name;   // "NAME.KRT"
  std::int32_t clone_count = 0;  // the count as read from the answer
  // The reading that seeded the generator; empty when it never seeded (no clone
  // was drawn) or when it read differing readings (no one reading repeats the run).
  std::optional<TimeOfDay> reading;
};

// CloneRun: the interactive run, the dialogue on `console` and everything after
// it, the clone file written with `threads` threads (see RunStages). Returns the exit status:
// 0 after the closing message and key, 1 for every end without a clone file
// (three rejected names, a singular or not positive definite covariance, a file
// that cannot be written, an input that ended before an answer: "No answer (end
// of input), no clone file was written"), 130 when Ctrl+C or Esc stopped the writing of the
// clone file (one line says so; no key wait). When `written` is given, it is filled in after the
// closing key of a run that wrote its clone file.
int CloneRun(Console& console, Clock& clock, WrittenCloneFile* written = nullptr, int threads = 1);
