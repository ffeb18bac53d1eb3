#include "output/clone_file.h"

#include <charconv>
#include <cstring>
#include <string_view>

#include "output/decimal_digits.h"

namespace {

// Appends text at p.
inline char* Put(char* p, std::string_view text) {
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

// SixDigitCode of the deviation code, six digits for the codes the record step
// gives (0 .. 999999), the general form for any other.
inline char* PutCode(char* p, std::int32_t code) {
  if (code >= 0 && code <= 999999) {
    const std::uint32_t c = static_cast<std::uint32_t>(code);
    std::memcpy(p, kTwoDigits + 2 * (c / 10000), 2);
    std::memcpy(p + 2, kTwoDigits + 2 * (c / 100 % 100), 2);
    std::memcpy(p + 4, kTwoDigits + 2 * (c % 100), 2);
    return p + 6;
  }
  return Put(p, SixDigitCode(code));
}

inline char* PutPlain(char* p, const Real& x) { return p + WritePlainNumberText(p, x); }
inline char* PutMasked(char* p, const Real& x) { return p + WriteCloneMaskValue(p, x); }
inline char* PutLineEnd(char* p) {
  p[0] = '\r';
  p[1] = '\n';
  return p + 2;
}

// Where a record's lines take their values from (kParameters): line 2 holds
// words 0 to 2, line 3 words 0, 3 and 4 (between them " 0  0 "), masked, each the
// sum at the parameter's row for n = 9 (every one of them is varied for every n);
// line 4 the entries of words 0 to 2, plain.
constexpr int MaskedRow(int line, int word) {
  return CloneSlotParameter(line, word) < 0 ? -1 : VariedRowOf(kParameters[CloneSlotParameter(line, word)], 9);
}
constexpr int kLineTwo[3] = {MaskedRow(2, 0), MaskedRow(2, 1), MaskedRow(2, 2)};
constexpr int kLineThree[3] = {MaskedRow(3, 0), MaskedRow(3, 3), MaskedRow(3, 4)};
constexpr int kLineFour[3] = {CloneSlotParameter(4, 0), CloneSlotParameter(4, 1), CloneSlotParameter(4, 2)};
constexpr bool AllOf(const int (&words)[3], int below) {
  return words[0] >= 0 && words[0] < below && words[1] >= 0 && words[1] < below && words[2] >= 0 && words[2] < below;
}
static_assert(AllOf(kLineTwo, kOrbitalParameters) && AllOf(kLineThree, kOrbitalParameters) &&
                  AllOf(kLineFour, kParameterCount),
              "every value word of a record has its parameter in kParameters, the masked ones varied for every n");

}  // namespace

CloneRecordText::CloneRecordText(const std::string& clone_file_name, const NominalElements& v, int n) {
  // Line 1 up to the record index is the same in every record: the size flag, the
  // scaled diameter, the absolute magnitude, 0, a blank and the first three
  // characters of the file name.
  AppendPlainNumberText(line1_head_, v.size_flag);
  AppendPlainNumberText(line1_head_, v.scaled_diameter);
  AppendPlainNumberText(line1_head_, v.absolute_magnitude);
  AppendPlainNumberText(line1_head_, 0);
  line1_head_.push_back(' ');
  line1_head_.append(clone_file_name, 0, 3);

  // Header line: the epoch with its sign changed.
  const Real negated_epoch = -v.epoch;
  negated_epoch_ = PlainNumberText(negated_epoch) + "\r\n";

  // Line 4: the offsets of the non-gravitational parameters follow the covariance's
  // order: A2 alone (n = 7), A1 A2 (n = 8), A1 A2 A3 (n = 9). A value without an
  // offset is the nominal one in every record, and so is its text; the constant
  // 0.111262 closes the line.
  const Parameter& a1 = kParameters[kLineFour[0]];
  const Parameter& a2 = kParameters[kLineFour[1]];
  const Parameter& a3 = kParameters[kLineFour[2]];
  a1_ = VariedRowOf(a1, n) + 1;  // 1-based, 0 when not varied
  a2_ = VariedRowOf(a2, n) + 1;
  a3_ = VariedRowOf(a3, n) + 1;
  a1_text_ = PlainNumberText(v.*a1.value);
  a2_text_ = PlainNumberText(v.*a2.value);
  a3_text_ = PlainNumberText(v.*a3.value);
  line4_tail_ = PlainNumberText(kLineFourConstant) + "\r\n";

}

void NominalInCovarianceOrder(const NominalElements& v, int n, Real* base) {
  for (int k = 0; k < kMaxVariedParameters; ++k) base[k] = 0;
  for (const Parameter& p : kParameters) {
    const int row = VariedRowOf(p, n);
    if (row >= 0 && row < n) base[row] = v.*p.value;
  }
}

char* CloneRecordText::Header(char* p) const { return Put(p, negated_epoch_); }

CloneRecordText::Index::Index(std::int64_t first) {
  std::memset(digits_, '0', kMax);  // a '0' always stands before the first digit
  char text[kMax];
  const auto result = std::to_chars(text, text + kMax, first);
  length_ = static_cast<std::size_t>(result.ptr - text);
  std::memcpy(digits_ + kMax - length_, text, length_);
}

void CloneRecordText::Index::Increment() {
  char* p = digits_ + kMax - 1;
  while (*p == '9') *p-- = '0';
  ++*p;
  if (p < digits_ + kMax - length_) ++length_;
}

char* CloneRecordText::Record(char* p, const Index& index, std::int32_t code, const Real* sums) const {
  // The values in the covariance's order: e, q, Tp, node, w, i, then the
  // non-gravitational ones that have offsets.
  p = Put(p, line1_head_);
  p = Put(p, std::string_view(index.data(), index.size()));
  p = Put(p, "      ");
  p = PutCode(p, code);
  p = PutLineEnd(p);

  p = PutMasked(p, sums[kLineTwo[0]]);
  p = PutMasked(p, sums[kLineTwo[1]]);
  p = PutMasked(p, sums[kLineTwo[2]]);
  p = PutLineEnd(p);

  p = PutMasked(p, sums[kLineThree[0]]);
  p = Put(p, " 0  0 ");
  p = PutMasked(p, sums[kLineThree[1]]);
  p = PutMasked(p, sums[kLineThree[2]]);
  p = PutLineEnd(p);

  p = a1_ != 0 ? PutPlain(p, sums[a1_ - 1]) : Put(p, a1_text_);
  p = a2_ != 0 ? PutPlain(p, sums[a2_ - 1]) : Put(p, a2_text_);
  p = a3_ != 0 ? PutPlain(p, sums[a3_ - 1]) : Put(p, a3_text_);
  return Put(p, line4_tail_);
}
