// The words that report a written clone file, shared by the batch run's closing
// line, Python's run() and the dialogue's line after it has ended.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/clock.h"
#include "platform/output_file.h"
#include "run/schemes.h"

// "wrote NAME.KRT: N clones" (NAME the output name, Printable: control bytes as
// '?'), with "1 clone" for one, then the scheme's words (SchemeWrittenWords).
std::string WrittenText(const std::string& output_name, SamplingMethod method, std::int64_t clones,
                        const std::optional<TimeOfDay>& reading);

// What a run without weights did with an older weights file (RunOutcome's
// older_weights), for a note: the batch run's "orbclone: note: ...", Python's
// warning, a line of the dialogue:
//   kRemoved  "removed WEIGHTS, an older run's weights, which do not belong to the new CLONES"
//   kLeft     "left WEIGHTS as it is: WHAT, not an older run's weights"
//   kNothing  "" (nothing to say)
// WEIGHTS and CLONES the two files' names, shown Printable.
std::string OlderWeightsText(const std::string& weights_file_name, const std::string& clone_file_name,
                             const OlderFile& older);

// The dialogue's line, for its clone file "NAME.KRT" as named: WrittenText of the
// random clones, then "; repeat with --clock HH:MM:SS.mmm" when there is a
// reading. A negative count (a file with its header alone) counts as 0 clones.
std::string DialogueWrittenText(const std::string& clone_file_name, std::int64_t clone_count,
                                const std::optional<TimeOfDay>& reading);
