// The words that report a written clone file, shared by the batch run's closing
// line and the dialogue's line after it has ended.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/clock.h"

// "wrote NAME: N clones (clock HH:MM:SS.mmm)" (NAME Printable: control bytes as
// '?'), with "1 clone" for one; without
// the clock part when `reading` is empty (no clone was drawn, so no reading
// seeded anything).
std::string WrittenText(const std::string& clone_file_name, std::int64_t clone_count,
                        const std::optional<TimeOfDay>& reading);

// The dialogue's line: WrittenText, then "; repeat with --clock HH:MM:SS.mmm"
// when there is a reading. A negative count (a file with its header alone)
// counts as 0 clones.
std::string DialogueWrittenText(const std::string& clone_file_name, std::int64_t clone_count,
                                const std::optional<TimeOfDay>& reading);
