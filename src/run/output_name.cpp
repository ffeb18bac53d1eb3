#include "run/output_name.h"

#include "core/printable.h"

std::optional<std::string> OutputNameProblem(std::string_view name) {
  if (HoldsControlByte(name)) return "it holds a control character";
  return std::nullopt;
}

std::string InvalidOutputNameText(std::string_view name, const std::string& problem) {
  return "invalid output name '" + Printable(name) + "': " + problem;
}
