/*
 * Finds the first reason a name cannot be used, testing for control bytes before an empty last
 * part, and words the message for it.
 */
#include "run/output_name.h"

#include "core/printable.h"

std::optional<std::string> OutputNameProblem(std::string_view name) {
  if (HoldsControlByte(name)) return "it holds a control character";
  const std::size_t slash = name.rfind('/');
  // For "sub/" rfind gives 3 and substr(4) is empty; without a slash the whole name is tested.
  if (name.substr(slash == std::string_view::npos ? 0 : slash + 1).empty()) {
    return "no name before .KRT (the clone file would be the hidden " + Printable(name) + ".KRT)";
  }
  return std::nullopt;
}

std::string InvalidOutputNameText(std::string_view name, const std::string& problem) {
  return "invalid output name '" + Printable(name) + "': " + problem;
}
