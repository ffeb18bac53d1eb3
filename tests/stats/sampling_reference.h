// The mpmath reference values of tests/data/sampling/reference.txt (made by
// tests/stats/sampling_reference.py, which describes the lines), and the measure
// of a computed Real against them in units of the last place.
#pragma once

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/real.h"

// One reference value: high, the Real nearest to it, and low, the Real nearest to
// the rest.
struct ReferenceValue {
  Real high = 0;
  Real low = 0;
};

// One line of the file: its kind and its fields, ":" separators included.
struct ReferenceLine {
  std::string kind;
  std::vector<std::string> fields;
};

inline Real HexReal(const std::string& text) {
  char* end = nullptr;
  const Real v = strtold(text.c_str(), &end);
  EXPECT_TRUE(end != nullptr && *end == '\0') << "not a number: " << text;
  return v;
}

// The lines of the given kind, in file order.
inline std::vector<ReferenceLine> ReferenceLines(const std::string& kind) {
  std::ifstream in(std::string(ORBCLONE_TEST_DATA) + "/sampling/reference.txt");
  EXPECT_TRUE(in.good()) << "tests/data/sampling/reference.txt is missing";
  std::vector<ReferenceLine> out;
  std::string text;
  while (std::getline(in, text)) {
    std::istringstream words(text);
    ReferenceLine line;
    words >> line.kind;
    if (line.kind != kind) continue;
    for (std::string w; words >> w;) line.fields.push_back(w);
    out.push_back(line);
  }
  EXPECT_FALSE(out.empty()) << "no " << kind << " lines in the reference file";
  return out;
}

// Reads the fields of a line in order: exact Reals, pairs, integers, separators.
class FieldReader {
 public:
  explicit FieldReader(const ReferenceLine& line) : fields_(line.fields) {}
  std::string Word() {
    EXPECT_LT(next_, fields_.size()) << "the reference line ends early";
    return next_ < fields_.size() ? fields_[next_++] : std::string();
  }
  Real Exact() { return HexReal(Word()); }
  ReferenceValue Pair() {
    ReferenceValue v;
    v.high = Exact();
    v.low = Exact();
    return v;
  }
  std::vector<ReferenceValue> Pairs(int count) {
    std::vector<ReferenceValue> v;
    for (int i = 0; i < count; ++i) v.push_back(Pair());
    return v;
  }
  int Integer() { return std::atoi(Word().c_str()); }
  void Separator() { EXPECT_EQ(Word(), ":"); }
  bool AtEnd() const { return next_ == fields_.size(); }

 private:
  const std::vector<std::string>& fields_;
  std::size_t next_ = 0;
};

// One unit in the last place of a Real of the magnitude of v (the subnormals'
// quantum below the normal range).
inline Real UnitInLastPlace(Real v) {
  if (v == 0 || fabsl(v) < LDBL_MIN) return ldexpl(1, LDBL_MIN_EXP - LDBL_MANT_DIG);
  return ldexpl(1, ilogbl(v) - (LDBL_MANT_DIG - 1));
}

// The error of `computed` against the reference in units of the last place of the
// reference: (computed - high) is exact when the two are close, then low is
// taken off.
inline double UlpError(Real computed, const ReferenceValue& ref) {
  if (std::isinf(ref.high) || std::isinf(computed)) return computed == ref.high ? 0.0 : INFINITY;
  return static_cast<double>(fabsl((computed - ref.high) - ref.low) / UnitInLastPlace(ref.high));
}

// The error of `computed` relative to the reference's value.
inline double RelativeError(Real computed, const ReferenceValue& ref) {
  if (ref.high == 0) return computed == 0 ? 0.0 : INFINITY;
  return static_cast<double>(fabsl((computed - ref.high) - ref.low) / fabsl(ref.high));
}
