// The input stage: the elements-and-covariance file, its cleaning into the
// scratch file, the reading back, and the echo on the console.
#pragma once

#include <string>

#include "core/console.h"
#include "core/elements.h"
#include "core/real.h"

struct InputData {
  NominalElements nominal;
  int parameter_count = 6;  // 6 plus one for each of A1, A2, A3 that is not 0
  Matrix covariance;        // rows and columns e, q, Tp, node, w, i, then A1/A2/A3 present
  Matrix covariance_copy;   // the same values; becomes the inverse
};

inline constexpr const char* kScratchFileName = "JPLDAT.TMP";

// ReadInputFile: two passes. The first streams the input file, line by line, into
// the scratch file (line 1 raw; later lines cleaned: TAB and bytes below 32 become
// five blanks; from input line 14 on the first five characters are cut). The
// second reads the scratch file back, echoes every value through its mask and
// fills `data`. Nothing about the input is reported: a missing file, line or
// number reads as empty text or 0. Memory does not depend on the input's size.
// Returns false, with a one-line reason in `error`, only when the scratch file
// cannot be written or read back; no half-written scratch file is then left.
bool ReadInputFile(const std::string& input_name, const std::string& scratch_name, Console& console,
                   InputData& data, std::string& error);
