// Helpers shared by the fuzz targets: a failed property prints what was seen and
// aborts, which libFuzzer reports as a crash (and keeps the input).
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/real.h"

[[noreturn]] inline void FuzzFail(const char* what, std::string_view input = {}) {
  std::fprintf(stderr, "property violated: %s\n", what);
  if (!input.empty()) {
    std::fprintf(stderr, "input (%zu bytes): ", input.size());
    for (std::size_t i = 0; i < input.size() && i < 200; ++i) {
      const unsigned char c = static_cast<unsigned char>(input[i]);
      if (c >= 32 && c < 127 && c != '\\') std::fputc(c, stderr);
      else std::fprintf(stderr, "\\x%02x", c);
    }
    std::fputc('\n', stderr);
  }
  std::abort();
}

inline void FuzzCheck(bool ok, const char* what, std::string_view input = {}) {
  if (!ok) FuzzFail(what, input);
}

// The same value, the sign of zero included (NaN equals NaN).
inline bool SameReal(Real a, Real b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return a == b && std::signbit(a) == std::signbit(b);
}

// Reads the fuzz input piece by piece; past the end every read gives 0.
class FuzzBytes {
 public:
  FuzzBytes(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  std::size_t left() const { return size_ - pos_; }
  unsigned char Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::string_view Take(std::size_t n) {
    if (n > left()) n = left();
    std::string_view piece(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return piece;
  }
  std::string_view Rest() { return Take(left()); }

 private:
  const unsigned char* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};
