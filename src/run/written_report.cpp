/*
 * Builds the sentences about written files as plain strings, leaving the output to the caller.
 * WrittenClones supplies the opening that the batch and dialogue texts share, so their file name
 * and count read alike.
 */
#include "run/written_report.h"

#include "core/printable.h"
#include "platform/system_clock.h"
#include "run/run_stages.h"

namespace {

std::string ClockText(const TimeOfDay& reading) {
  // Twelve characters of HH:MM:SS.mmm plus the terminating null.
  char text[13];
  FormatClockReading(reading, text);
  return text;
}

std::string WrittenClones(const std::string& clone_file_name, std::int64_t clones) {
  return "wrote " + Printable(clone_file_name) + ": " + std::to_string(clones) + (clones == 1 ? " clone" : " clones");
}

}  // namespace

std::string WrittenText(const std::string& output_name, SamplingMethod method, std::int64_t clones,
                        const std::optional<TimeOfDay>& reading) {
  // Takes the output name and derives the file's name from it, whereas DialogueWrittenText is
  // handed the finished file name.
  return WrittenClones(CloneFileName(output_name), clones) + SchemeWrittenWords(method, output_name, reading);
}

std::string OlderWeightsText(const std::string& weights_file_name, const std::string& clone_file_name,
                             const OlderFile& older) {
  switch (older.found) {
    case OlderFile::Found::kNothing: return std::string();
    case OlderFile::Found::kRemoved:
      return "removed " + Printable(weights_file_name) + ", an older run's weights, which do not belong to the new " +
             Printable(clone_file_name);
    case OlderFile::Found::kLeft:
      return "left " + Printable(weights_file_name) + " as it is: " + older.what + ", not an older run's weights";
  }
  // Reached only if `found` holds none of the listed values; a new enumerator needs its own case
  // above.
  return std::string();
}

std::string DialogueWrittenText(const std::string& clone_file_name, std::int64_t clone_count,
                                const std::optional<TimeOfDay>& reading) {
  std::string text = WrittenClones(clone_file_name, clone_count < 0 ? 0 : clone_count);
  if (reading) {
    // Formatted once and used twice, so the reading shown and the one to repeat with are
    // identical.
    const std::string shown = ClockText(*reading);
    text += " (clock " + shown + "); repeat with --clock " + shown;
  }
  return text;
}
