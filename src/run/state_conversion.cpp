#include "run/state_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "output/export_text.h"
#include "run/parallel_blocks.h"

namespace {

// Chunk by chunk on the block runner: `convert` does records first .. first +
// count - 1 and gives false with the index of the first it refused; the outcome
// names the first refused record of the lowest chunk that failed (every chunk
// below it was converted in full).
template <typename Convert>
ConversionOutcome ConvertChunks(std::size_t count, int threads, const StopCheck& stop, Convert convert) {
  const std::size_t chunks = (count + kConversionChunk - 1) / kConversionChunk;
  std::vector<std::size_t> refused(chunks, 0);  // chunk c's by the thread that converts it
  const BlocksOutcome blocks = ForEachBlock(
      chunks, threads,
      [&](std::size_t c, std::size_t) {
        const std::size_t first = c * kConversionChunk;
        return convert(first, std::min(kConversionChunk, count - first), refused[c]);
      },
      stop);
  ConversionOutcome outcome;
  if (blocks.failed != kNoBlock) {
    // A refused record is reported even when a stop came too: every record below
    // it was converted, and the caller would raise either way.
    outcome.end = ConversionEnd::kRefused;
    outcome.failed_record = refused[blocks.failed];
  } else if (blocks.stopped) {
    outcome.end = ConversionEnd::kStopped;
  }
  return outcome;
}

}  // namespace

std::string NotFiniteText(const char* name, Real value) {
  return std::string(name) + (std::isnan(value) ? " is not a number" : " is " + ExactNumberText(value));
}

ConversionOutcome ConvertToStates(std::size_t count, const ElementColumns& elements, Real epoch, Real gm,
                                  ReferenceFrame frame, const MutableStateColumns& states, int threads,
                                  const StopCheck& stop) {
  return ConvertChunks(count, threads, stop, [&](std::size_t first, std::size_t n, std::size_t& failed) {
    std::int32_t status = 0;
    StatesFromElements(first, n, elements, epoch, gm, frame, states, failed, status);
    return status == 0;
  });
}

ConversionOutcome ConvertToElements(std::size_t count, const StateColumns& states, Real epoch, Real gm,
                                    ReferenceFrame frame, const MutableElementColumns& elements, int threads,
                                    const StopCheck& stop) {
  return ConvertChunks(count, threads, stop, [&](std::size_t first, std::size_t n, std::size_t& failed) {
    std::int32_t status = 0;
    ElementsFromStates(first, n, states, epoch, gm, frame, elements, failed, status);
    return status == 0;
  });
}

std::string ElementsFaultText(const ConicElements& el) {
  static const char* const kNames[] = {"e", "q", "tp", "node", "w", "i"};
  const Real values[] = {el.e, el.q, el.tp, el.node, el.w, el.i};
  for (int k = 0; k < 6; ++k) {
    if (!std::isfinite(values[k])) return NotFiniteText(kNames[k], values[k]);
  }
  if (!(el.q > 0)) return "q is " + ExactNumberText(el.q) + "; the perihelion distance must be above 0";
  if (!(el.e >= 0)) return "e is " + ExactNumberText(el.e) + "; the eccentricity must be 0 or more";
  return "its state leaves the range of the 80-bit reals (q " + ExactNumberText(el.q) + " au, e " +
         ExactNumberText(el.e) + ")";
}

std::string StateFaultText(const CartesianState& s) {
  static const char* const kNames[] = {"x", "y", "z", "vx", "vy", "vz"};
  const Real values[] = {s.x, s.y, s.z, s.vx, s.vy, s.vz};
  for (int k = 0; k < 6; ++k) {
    if (!std::isfinite(values[k])) return NotFiniteText(kNames[k], values[k]);
  }
  if (s.x == 0 && s.y == 0 && s.z == 0) return "the position is zero";
  const Real hx = s.y * s.vz - s.z * s.vy, hy = s.z * s.vx - s.x * s.vz, hz = s.x * s.vy - s.y * s.vx;
  if (hx == 0 && hy == 0 && hz == 0) {
    return "the velocity is along the position: a radial orbit has no perihelion distance above 0";
  }
  return "its elements leave the range of the 80-bit reals";
}
