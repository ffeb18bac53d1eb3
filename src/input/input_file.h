// The input stage: the elements-and-covariance file, its cleaning into the
// scratch file, the reading back, and the echo on the console.
#pragma once

#include <string>

#include "core/console.h"
#include "core/elements.h"
#include "core/real.h"
#include "core/stop_check.h"
#include "input/byte_reader.h"

// What the input stage saw in the file beyond the values, so that a caller can
// point at the cause when a run fails (the stage itself shows nothing of it).
struct InputObservations {
  bool cr_line_end = false;            // some line of the input ended at a CR
  bool lone_line_feed = false;         // an LF stood inside a line (so LF line ends read as characters)
  int covariance_numbers = 0;          // covariance fields that held a number
  bool covariance_not_finite = false;  // a covariance field spelled Inf or NaN (read as 0) or
                                       // a number beyond the range of Real (read as 2^127)
};

struct InputData {
  NominalElements nominal;
  int parameter_count = 6;  // 6 plus one for each of A1, A2, A3 that is not 0
  Matrix covariance;        // rows and columns e, q, Tp, node, w, i, then A1/A2/A3 present
  // The InverseCovariance: the input stage fills it with the covariance's values,
  // and the run inverts it in place (InvertMatrix) before it grades any clone; from
  // then on it holds the inverse.
  Matrix inverse_covariance;
  // For each covariance entry, the value of one unit in the last digit it was
  // written with (never finer than its 18th significant digit, the last one kept;
  // 0 for an entry that held no number or reads as 0, taken as exact): how far
  // apart two writings of one value may read. See input/covariance_symmetry.h.
  Matrix covariance_unit;
  InputObservations seen;
};

inline constexpr const char* kScratchFileName = "JPLDAT.TMP";

// The reason of an input stage that its stop check ended.
inline constexpr const char* kInputStoppedText = "the reading of the input was stopped";

// ReadInputFile: two passes. The first streams the input file, line by line, into
// the scratch file (line 1 raw; later lines cleaned: TAB and bytes below 32 become
// five blanks; from input line 14 on the first five characters are cut). The
// second reads the scratch file back, echoes every value through its mask and
// fills `data`. Nothing about the input is reported: a missing file, line or
// number reads as empty text or 0. Memory does not depend on the input's size.
// A UTF-8 byte-order mark (EF BB BF) at the very start of the input is not data:
// it is skipped, so the scratch file and the values are those of the file
// without it. The second pass reads back, through the descriptor that wrote it,
// the scratch file this run wrote: never another file put under its name since.
// Returns false, with a one-line reason in `error`, only when the scratch file
// cannot be written or read back, or when `stop` said to stop; the first write
// error ends the stage at once (an endless input on a full disk included), and no
// half-written scratch file is then left.
//
// `stop` (may be empty) is asked while the input and the scratch file are read:
// at least every kStopCheckInterval while data comes, and whenever an open or a
// read waiting on a FIFO is interrupted by a signal. Once it says true the stage
// ends at once: false, `error` kInputStoppedText, no scratch file of this run (an
// older one stays as it was), and `data` not the file's. With no stop check, an
// open interrupted by a handler that does not restart the call (the program's
// own do) ends the stage with "cannot open NAME: interrupted by a signal (...)".
bool ReadInputFile(const std::string& input_name, const std::string& scratch_name, Console& console,
                   InputData& data, std::string& error, const StopCheck& stop = {});

// For tests: called with the scratch file's name once the first pass has put it
// in place, before the second pass reads it back (nullptr: none).
void SetScratchInPlaceHookForTesting(void (*hook)(const std::string& scratch_name));
