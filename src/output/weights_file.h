// The sigma points' weights file, NAME.WTS beside the clone file NAME.KRT: one line
// per record of the clone file, in record order (0 to 2n):
//
//   index mean-weight covariance-weight
//
// the index in decimal digits, each weight in scientific form with 21 significant
// digits (d.dddddddddddddddddddde+XX, a minus sign in front of a negative one),
// one blank between the fields, each line ended by CR LF as every text file the
// program writes. 21 digits tell every Real apart: read back to nearest, each
// weight is the Real written. Written with std::to_chars, so the text is the same
// in every locale.
#pragma once

#include <cstdint>
#include <string>

#include "core/real.h"

// Appends the line of one record to `out`.
void AppendWeightsLine(std::string& out, std::int64_t index, Real mean_weight, Real cov_weight);
