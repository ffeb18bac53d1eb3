// The three standard descriptors at program start.
#pragma once

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed (for
// reading on 0, for writing on 1 and 2), as the standard utilities do. A closed
// one would otherwise be taken by the first file the program opens: with stdout
// closed, the dialogue's echo would land in the scratch file, and messages on a
// closed stderr in whatever file holds descriptor 2. Returns 0, or the errno of
// an open that failed (the descriptors are then as far as they got).
int OpenClosedStandardDescriptors();

// Whether descriptor fd (0, 1 or 2) was closed when OpenClosedStandardDescriptors
// ran, and so holds /dev/null: nothing written to it goes anywhere, and a command
// whose output it is (`orbclone export ... >&-`) must fail, not report success.
bool StandardDescriptorWasClosed(int fd);
