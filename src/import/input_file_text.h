// The input file as the import writes it: line 1's columns and the text of the
// whole file, for every source.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/elements.h"

// Widths of the line-1 fields: the epoch must leave character 14 blank, the
// diameter has characters 15 to 22, the absolute magnitude 25 to 29.
inline constexpr std::size_t kEpochWidth = 13;
// Without a diameter the epoch may take character 14 too: the number ends at
// character 15, the diameter's first, which is then blank.
inline constexpr std::size_t kEpochWidthWithoutDiameter = 14;
inline constexpr std::size_t kDiameterEnd = 22, kDiameterWidth = 8;
inline constexpr std::size_t kMagnitudeEnd = 29, kMagnitudeWidth = 5;
// ReadNumberField stores at most 255 bytes of a field.
inline constexpr std::size_t kMaxFieldBytes = 255;

// The label line 13 gives the varied parameter of entry `entry` of kParameters:
// the database's own, e q tp node peri i A1 A2 A3; "?" for an entry no covariance
// varies.
const char* CovarianceLabel(int entry);

// A line-1 field: the exact text, with its leading 0 when that still fits; nullopt
// when even the text without it is wider than `width`.
std::optional<std::string> FieldText(const std::string& text, std::size_t width);

// `text` put into `line` so that it ends at `end_column` (1-based).
void PutRightAligned(std::string& line, const std::string& text, std::size_t end_column);

// The input file: line 1; lines 2 to 12, `label TAB text` for the entry of
// kParameters each line holds (texts by entry, written as given); line 13, the
// caption; then each covariance row, a TAB and its texts separated by blanks.
// Every line ends with CR LF.
std::string InputFileText(const std::string& line1, const std::array<std::string, kParameterCount>& elements,
                          const std::string& caption, const std::vector<std::vector<std::string>>& rows);
