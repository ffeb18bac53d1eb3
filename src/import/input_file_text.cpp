#include "import/input_file_text.h"

#include "import/decimal_text.h"

const char* CovarianceLabel(int entry) {
  static constexpr const char* kLabels[kMaxVariedParameters] = {"e", "q", "tp", "node", "peri", "i", "A1", "A2", "A3"};
  return entry >= 0 && entry < kMaxVariedParameters ? kLabels[entry] : "?";
}

std::optional<std::string> FieldText(const std::string& text, std::size_t width) {
  std::string with_zero = WithLeadingZero(text);
  // With width 5, ".1234" would become the six characters "0.1234", so the text without the zero
  // is kept.
  if (with_zero.size() <= width) return with_zero;
  if (text.size() <= width) return text;
  return std::nullopt;
}

void PutRightAligned(std::string& line, const std::string& text, std::size_t end_column) {
  // For end column 22 and three characters the replacement starts at index 19 and fills columns 20
  // to 22. The text must not be longer than `end_column`, or the subtraction wraps around.
  line.replace(end_column - text.size(), text.size(), text);
}

std::string InputFileText(const std::string& line1, const std::array<std::string, kParameterCount>& elements,
                          const std::string& caption, const std::vector<std::vector<std::string>>& rows) {
  std::string f;
  const auto line = [&f](const std::string& text) { f += text + "\r\n"; };
  line(line1);
  for (int line_number = kFirstElementLine; line_number <= kLastElementLine; ++line_number) {
    const int entry = ParameterOnInputLine(line_number);
    line(std::string(kParameters[entry].label) + "\t" + elements[static_cast<std::size_t>(entry)]);
  }
  line(caption);
  for (const std::vector<std::string>& values : rows) {
    std::string row = "\t";
    for (std::size_t c = 0; c < values.size(); ++c) {
      if (c > 0) row += ' ';
      row += values[c];
    }
    line(row);
  }
  return f;
}
