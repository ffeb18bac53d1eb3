// The rule for the name a clone file is written under, NAME of NAME.KRT, when it
// is given as a word (--output NAME, the Python run()): one rule and one message
// for both. The dialogue takes a typed name as it is.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Why `name` cannot be the output name, as the end of a message ("it holds a
// control character"), or nothing when it can. The record names begin with the
// name's first characters and every message shows it: a control byte (a newline,
// TAB, CR, ESC, DEL, NUL) would break the lines of the clone file and of the
// messages. A name whose last part is empty ("", "sub/", "/") names no clone
// file but the hidden ".KRT" in that folder ("no name before .KRT (the clone file
// would be the hidden sub/.KRT)").
std::optional<std::string> OutputNameProblem(std::string_view name);

// "invalid output name 'NAME': PROBLEM", the name shown with Printable.
std::string InvalidOutputNameText(std::string_view name, const std::string& problem);
