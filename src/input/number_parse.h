// The system's rules by which text becomes a number.
#pragma once

#include <string_view>

#include "core/real.h"
#include "input/byte_reader.h"

// ParseNumber: the Real that a text begins with, after leading blanks, TABs and
// LFs. A decimal number keeps its first 18 significant digits exactly (later ones
// are dropped, not rounded) and is scaled by a power of ten with one rounded
// operation; '&' starts a radix integer. Text that holds no number gives 0; the
// rest of the text after the number is ignored. Never fails.
Real ParseNumber(std::string_view text);

// ReadNumberField: reads the next field (separated by blanks, a comma or a CR LF
// line end; at most 255 stored bytes) and returns its ParseNumber value. At the end
// of the data, or before a Ctrl-Z, it returns 0 and consumes nothing.
Real ReadNumberField(ByteReader& in);
