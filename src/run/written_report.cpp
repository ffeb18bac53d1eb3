/*
 * Builds the one-line report of a written clone file; the dialogue's version extends the batch
 * text, so both share its wording, and gives the clock reading again as an option.
 */
#include "run/written_report.h"

#include "core/printable.h"
#include "platform/system_clock.h"

std::string WrittenText(const std::string& clone_file_name, std::int64_t clone_count,
                        const std::optional<TimeOfDay>& reading) {
  std::string text = "wrote " + Printable(clone_file_name) + ": " + std::to_string(clone_count) +
                     (clone_count == 1 ? " clone" : " clones");
  if (reading) {
    // Twelve characters of HH:MM:SS.mmm and the terminating null.
    char reading_text[13];
    FormatClockReading(*reading, reading_text);
    text += " (clock ";
    text += reading_text;
    text += ')';
  }
  return text;
}

std::string DialogueWrittenText(const std::string& clone_file_name, std::int64_t clone_count,
                                const std::optional<TimeOfDay>& reading) {
  // Clamped before the call, since WrittenText prints a negative count as it stands.
  std::string text = WrittenText(clone_file_name, clone_count < 0 ? 0 : clone_count, reading);
  if (reading) {
    char reading_text[13];
    FormatClockReading(*reading, reading_text);
    text += "; repeat with --clock ";
    text += reading_text;
  }
  return text;
}
