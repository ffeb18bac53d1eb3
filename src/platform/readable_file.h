// Whether a file the user named can be read, as a run checks it before it starts.
#pragma once

#include <string>

// True when `name` names a file that can be read. Refused, with the reason as
// the system words it ("No such file or directory", "Is a directory",
// "Permission denied", ...): an empty name (as a missing file), a name holding a
// NUL byte ("the name holds a NUL byte, which no file name can hold"), a name
// whose attributes cannot be queried, a directory, and a
// regular file that cannot be opened for reading. A FIFO, a pipe or a device is
// not opened here (opening a FIFO twice could cut its writer off: the input stage
// reads it once) and passes.
bool CheckReadable(const std::string& name, std::string& reason);
