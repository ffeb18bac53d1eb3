// Elements to Cartesian states, and back, for many records on every core: the one
// driver of `orbclone export --format states` and of Python's orbclone.states and
// orbclone.elements_from_states.
//
// The records are cut into chunks of kConversionChunk; the block runner
// (run/parallel_blocks.h: the calling thread and threads - 1 others) takes the
// chunks in record order and converts each with the orbit layer's column functions
// (orbit/conic_columns.h), every record exactly as one StateFromElements or
// ElementsFromState call makes it, so the results are the same bits for every
// thread count. The stop check runs on the calling thread, at least every
// kStopCheckInterval. With one thread the chunks are converted in turn on the
// calling thread, the stop check between them.
//
// A record the orbit layer refuses ends the conversion: the outcome names the first
// such record of the whole array (the lowest index, whatever the thread count: a
// chunk above a refused record is skipped, every chunk below it is converted in
// full), and the results are then incomplete. The fault texts below say what is
// wrong with it.
#pragma once

#include <cstddef>
#include <string>

#include "core/real.h"
#include "core/stop_check.h"
#include "orbit/conic.h"
#include "orbit/conic_columns.h"

// Records per chunk: a few milliseconds of one core, so a stop is seen soon and the
// last chunks leave no core idle for long.
inline constexpr std::size_t kConversionChunk = 2048;

enum class ConversionEnd {
  kDone,     // every record converted
  kRefused,  // a record could not be converted: failed_record
  kStopped,  // the stop check said so
};

struct ConversionOutcome {
  ConversionEnd end = ConversionEnd::kDone;
  std::size_t failed_record = 0;  // for kRefused: the lowest index the orbit layer refused
};

// The stop check (core/stop_check.h) is asked on the calling thread while the
// conversion runs (with one thread, between chunks once kStopCheckInterval has
// passed); true stops it: the chunks under way are finished, no other is begun.

// StatesFromElements for records 0 .. count - 1 on `threads` threads (1 or less:
// the calling thread alone; more than kMaxCloneThreads are taken as that many).
ConversionOutcome ConvertToStates(std::size_t count, const ElementColumns& elements, Real epoch, Real gm,
                                  ReferenceFrame frame, const MutableStateColumns& states, int threads,
                                  const StopCheck& stop = {});

// ElementsFromStates for records 0 .. count - 1, the same way.
ConversionOutcome ConvertToElements(std::size_t count, const StateColumns& states, Real epoch, Real gm,
                                    ReferenceFrame frame, const MutableElementColumns& elements, int threads,
                                    const StopCheck& stop = {});

// Why StateFromElements refuses these elements, in one line without the record:
// "q is -0.5; the perihelion distance must be above 0", "node is not a number", ...
// (the checks in its order). epoch and gm are taken as valid (the callers check
// them first).
std::string ElementsFaultText(const ConicElements& elements);

// Why ElementsFromState refuses this state, the same way: a coordinate that is not
// finite, a zero position, a velocity along the position.
std::string StateFaultText(const CartesianState& state);

// A value that is not finite, in the words of the two above: "a2 is not a number",
// "q is inf".
std::string NotFiniteText(const char* name, Real value);
