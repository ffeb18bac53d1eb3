// The clone file: a header line, then four lines for each record 0..CloneCount.
#pragma once

#include <cstdint>
#include <string>

#include "core/elements.h"
#include "core/real.h"
#include "stats/record_step.h"

// The value that closes every record's line 4: 0.111262 as the input stage reads
// it (ParseNumber("0.111262"), bit for bit; a test pins the two together).
inline constexpr Real kLineFourConstant = 0.111262L;

// Told how far the writing has come, every few thousand records.
class CloneProgress {
 public:
  virtual ~CloneProgress() = default;
  virtual void Records(std::int64_t written, std::int64_t total) = 0;
};

// WriteCloneFile: writes the header (the negated epoch) and the records 0 to
// clone_count (none when clone_count is negative) of n = 6 to 9 varied parameters,
// drawing each record's offsets and code from `step`. The file appears under its name
// only once it is complete; on failure (returns false with a one-line reason in
// `error`) an older file of that name is left untouched and nothing else remains.
bool WriteCloneFile(const std::string& clone_file_name, std::int32_t clone_count, const NominalElements& nominal,
                    int n, RecordStep& step, std::string& error, CloneProgress* progress = nullptr);
