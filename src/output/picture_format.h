// PictureFormat: Real values as text under a picture mask.
//
// A mask is literal text with number fields in it: a run of '#' (digit
// positions), optionally a '.' with more '#' after it (the decimal point and the
// decimal positions), optionally a run of 3 to 6 '^' directly after (an exponent
// field). A field starts at a '#' or at a '.' directly followed by '#'. Every
// value is formatted with the digits of DecimalDigits(x, 19): rounded on the digit
// string (halves to even), right-aligned in the field width, the field widening
// or switching to an exponent when the number does not fit. Nothing marks such an
// overflow and no result is ever cut.
//
// Status: exact for the system's masks; the choices for masks and values the
// system never uses are documented in picture_format.cpp.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/real.h"

// What a mask says about one number field. Counts are those of the mask; the
// width of one formatted value may grow beyond `width`.
struct PictureField {
  std::size_t start = 0;  // offset of the field's first character in the mask
  std::size_t end = 0;    // offset just after the field
  long long integer_positions = 0;  // I: '#' before the point
  long long decimal_positions = 0;  // D: '#' after the point
  bool has_point = false;
  int exponent_width = 0;  // X: the '^' run (3..6), 0 without exponent
  long long width = 0;     // W = I + 1 + D + X (the 1 only with a point)
};

// Appends the text of x formatted into one field (without the mask's literal text).
void AppendPictureField(std::string& out, const PictureField& field, Real x);

// A mask parsed once, reusable for many values and many calls.
class PictureMask {
 public:
  explicit PictureMask(std::string_view mask);

  // Formats count values one after the other, each with the whole mask walk:
  // the text up to the next field, the field, the text after it up to the next
  // field or the end of the mask, where the walk returns to the mask's start.
  // Allocates nothing beyond the growth of out.
  void Append(std::string& out, const Real* values, std::size_t count) const;

  const std::vector<PictureField>& fields() const { return fields_; }

 private:
  std::string mask_;
  std::vector<PictureField> fields_;
};

// The clone file's mask "##.#################^^^^ " (two integer positions, 17
// decimals, a four-character exponent, then a blank): one value written to out,
// which has room for kCloneMaskRoom bytes; returns the length, 25 for every value
// whose exponent has two digits. Those 18 retained digits are all the digits of N
// in DecimalDigits, so the field never rounds: the text is the sign position, the
// first digit, the point, the other 17 digits and the exponent. Values with a
// longer exponent, infinities and NaNs take the general path (AppendPictureField).
// The same bytes as PictureMask(kCloneFileMask).Append for that one value.
inline constexpr std::string_view kCloneFileMask = "##.#################^^^^ ";
inline constexpr std::size_t kCloneMaskRoom = 64;
std::size_t WriteCloneMaskValue(char* out, const Real& x);

// Parses the mask and formats the values. For many calls with the same mask keep
// a PictureMask instead.
std::string PictureFormat(std::string_view mask, std::initializer_list<Real> values);
