// orbclone import: an input file made from a saved answer of the small-body
// database's object look-up, exactly (every value is the database's own decimal
// text) and safely (the covariance is paired with the elements of its own epoch).
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import/sbdb_answer.h"

struct ImportResult {
  bool ok = false;
  std::string error;               // one line, when !ok
  std::vector<std::string> notes;  // lines for the user (derived values, dropped parameters, ...)
  std::string file_text;           // the input file, CR LF line ends, when ok
  int parameter_count = 0;         // n of the written covariance, 6 to 9
  std::vector<std::string> labels;  // the written covariance's labels, as the answer names them
  std::string epoch;               // the epoch written in line 1
};

// BuildInputFile: the input file for an answer already read. Fails with one line
// when the covariance is not square or not symmetric, its labels lack one of e, q,
// tp, node, peri, i or repeat one, its epoch has no elements to pair with, a
// value is missing or is no decimal number, the non-gravitational parameters are
// a set the input layout cannot vary, or a line-1 value does not fit its columns.
ImportResult BuildInputFile(const SbdbAnswer& answer);

// ImportSbdbAnswer: ReadSbdbAnswer, then BuildInputFile.
ImportResult ImportSbdbAnswer(std::string_view json);

// The text of `orbclone import --help`.
const char* ImportHelpText();

// What `orbclone import` is asked to do (its words are read by the command line's parser).
struct ImportOptions {
  std::string answer_path;                 // "-" reads standard input
  std::optional<std::string> output_path;  // none or "-": standard output
  std::optional<std::string> object;       // --object: the object of a file of several
};

// The import: reads the answer, writes the input file and its notes and a closing
// line on err. Returns kExitWritten, or kExitFailed with one line on err (a failed
// import leaves no file and an older one untouched). An output that is the answer
// file itself (the same device and inode, also through a link) is refused before
// anything is read: "cannot write OUT: it is the answer file ANSWER itself, which
// would be lost".
int ImportCommand(const ImportOptions& options, std::FILE* out, std::FILE* err);
