// UnnamedTemporaryFile: a file without a name in the temporary folder, for bytes
// that must be read twice but arrive once (a pipe read by two passes). It has no
// name from the start (or from a moment after its creation, on a file system
// without unnamed files), so nothing is left behind, whatever ends the process;
// its space comes back when the descriptor is closed.
#pragma once

#include <string>

// Opens the file for reading and writing in $TMPDIR (/tmp when it is unset or
// empty). Returns the descriptor, or -1 with the errno in `error` and the folder
// tried in `folder`.
int OpenUnnamedTemporaryFile(std::string& folder, int& error);
