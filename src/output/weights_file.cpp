#include "output/weights_file.h"

#include <charconv>

namespace {

// 1 + 20 digits after the point: 21 significant digits.
constexpr int kDigitsAfterPoint = 20;

void AppendWeight(std::string& out, Real w) {
  char text[64];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, w, std::chars_format::scientific,
                                               kDigitsAfterPoint);
  out.append(text, r.ptr);  // 64 bytes hold every Real in this form (at most 28)
}

}  // namespace

void AppendWeightsLine(std::string& out, std::int64_t index, Real mean_weight, Real cov_weight) {
  char text[24];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, index);
  out.append(text, r.ptr);
  out += ' ';
  AppendWeight(out, mean_weight);
  out += ' ';
  AppendWeight(out, cov_weight);
  out += "\r\n";
}
