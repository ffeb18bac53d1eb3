// The import of a saved answer of any provider it knows, recognised by its content:
// the small-body database's JSON (import/sbdb_import.h), an OrbFit element file
// (import/oef_file.h) or an mpc_orb.json (import/mpc_orb.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "import/provider_solution.h"
#include "import/sbdb_import.h"

// ImportAnswer: the input file made from `bytes`. An empty answer (nothing but
// blanks and line ends: what the servers send for an object they do not know) is
// refused; a text whose first line that is not blank names the OEF format, or one
// with an END_OF_HEADER line, is an OrbFit element file; a JSON value shaped as an
// mpc_orb.json (or the orbit look-up's answer holding some) is one; anything else
// is read as the database's answer, with its messages. `object` (--object) picks
// the object of a file of several, and must name the object of any other.
ImportResult ImportAnswer(std::string_view bytes, const std::optional<std::string>& object = std::nullopt);

// What ImportAnswer does with an OrbFit element file or an mpc_orb.json up to the
// values it writes: `converted` holds them before their texts. False, with one line
// in `error`, where ImportAnswer refuses; `provider` says whether the text was one
// of those two (false: ImportAnswer reads it as the database's answer).
bool ConvertProviderAnswer(std::string_view bytes, const std::optional<std::string>& object,
                           ConvertedSolution& converted, bool& provider, std::string& error);
