#include "output/clone_file.h"

#include <cstring>
#include <memory>
#include <string_view>

#include "output/decimal_digits.h"
#include "output/picture_format.h"
#include "output/plain_number.h"
#include "platform/output_file.h"

namespace {

// The clone file is built in one buffer of kBufferSize bytes and sent to the file
// whenever less than kRecordRoom bytes are left: every record is written straight
// into the buffer, with no text built on the side. 256 KB stays in the core's own
// cache while the kernel copies it out, and is still only a few hundred write calls
// per 10^5 records.
constexpr std::size_t kBufferSize = std::size_t{1} << 18;
// More than the longest record: the line-1 head (four plain forms, a blank, three
// characters), an index of at most 10 digits, six blanks, a code of at most 20
// characters, six masked values of at most kCloneMaskRoom, " 0  0 ", four plain
// forms with their store room, four line ends.
constexpr std::size_t kRecordRoom = 4 * kPlainNumberRoom + 4 + 10 + 6 + 20 + 6 * kCloneMaskRoom + 6 +
                                    4 * kPlainNumberRoom + 8 + 64;

// The text of the record index, counted up in decimal from 0: the digits NumberString
// gives for every index, without its sign position.
class IndexText {
 public:
  const char* data() const { return digits_ + kMax - length_; }
  std::size_t size() const { return length_; }
  void Increment() {
    char* p = digits_ + kMax - 1;
    while (*p == '9') *p-- = '0';  // a '0' always stands before the first digit
    ++*p;
    if (p < digits_ + kMax - length_) ++length_;
  }

 private:
  static constexpr std::size_t kMax = 24;
  char digits_[kMax] = {'0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0',
                        '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0'};
  std::size_t length_ = 1;  // "0"
};

// Appends text to the buffer at p.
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

// The clone file's output: the buffer and the first error.
class CloneOutput {
 public:
  explicit CloneOutput(OutputFile& file) : file_(file), buffer_(new char[kBufferSize]) {}
  char* begin() { return buffer_.get(); }
  // Sends the bytes before `end` to the file; false once a write has failed.
  bool Send(const char* end) {
    const std::size_t size = static_cast<std::size_t>(end - buffer_.get());
    if (error_.empty() && size > 0 && !file_.Write(buffer_.get(), size, error_) && error_.empty()) {
      error_ = "write failed";
    }
    return error_.empty();
  }
  bool Full(const char* p) const { return static_cast<std::size_t>(p - buffer_.get()) > kBufferSize - kRecordRoom; }
  const std::string& error() const { return error_; }

 private:
  OutputFile& file_;
  std::unique_ptr<char[]> buffer_;
  std::string error_;
};

}  // namespace

bool WriteCloneFile(const std::string& clone_file_name, std::int32_t clone_count, const NominalElements& v, int n,
                    RecordStep& step, std::string& error, CloneProgress* progress) {
  OutputFile file;
  if (!file.Open(clone_file_name, LinkPolicy::kFollowLink, error)) return false;
  CloneOutput out(file);

  // Line 1 up to the record index is the same in every record: the size flag, the
  // scaled diameter, the absolute magnitude, 0, a blank and the first three
  // characters of the file name.
  std::string line1_head;
  AppendPlainNumberText(line1_head, v.size_flag);
  AppendPlainNumberText(line1_head, v.scaled_diameter);
  AppendPlainNumberText(line1_head, v.absolute_magnitude);
  AppendPlainNumberText(line1_head, 0);
  line1_head.push_back(' ');
  line1_head.append(clone_file_name, 0, 3);

  // Line 4: the offsets of the non-gravitational parameters follow the covariance's
  // order: A2 alone (n = 7), A1 A2 (n = 8), A1 A2 A3 (n = 9). A value without an
  // offset is the nominal one in every record, and so is its text; the constant
  // 0.111262 closes the line.
  const int a1_offset = VariedRow(VariedParameter::kA1, n) + 1;  // 1-based, 0 when not varied
  const int a2_offset = VariedRow(VariedParameter::kA2, n) + 1;
  const int a3_offset = VariedRow(VariedParameter::kA3, n) + 1;
  const std::string a1_text = PlainNumberText(v.a1);
  const std::string a2_text = PlainNumberText(v.a2);
  const std::string a3_text = PlainNumberText(v.a3);
  const std::string line4_tail = PlainNumberText(kLineFourConstant) + "\r\n";

  // Header line: the epoch with its sign changed.
  char* p = out.begin();
  const Real negated_epoch = -v.epoch;
  p = PutPlain(p, negated_epoch);
  p = PutLineEnd(p);

  // The nominal values in the covariance's order, to which the step adds each
  // record's offsets.
  using P = VariedParameter;
  Real base[kMaxVariedParameters] = {};
  base[VariedRow(P::kE, n)] = v.e;
  base[VariedRow(P::kQ, n)] = v.q;
  base[VariedRow(P::kTp, n)] = v.tp;
  base[VariedRow(P::kNode, n)] = v.node;
  base[VariedRow(P::kW, n)] = v.w;
  base[VariedRow(P::kI, n)] = v.i;
  if (a1_offset != 0) base[a1_offset - 1] = v.a1;
  if (a2_offset != 0) base[a2_offset - 1] = v.a2;
  if (a3_offset != 0) base[a3_offset - 1] = v.a3;
  Real sums[kMaxVariedParameters];
  step.SetBase(base);
  std::int32_t code = 0;
  IndexText index;
  const std::int64_t last = clone_count;  // 64-bit: k runs up to 2147483647 without overflow
  // A record's values (sums, in the covariance's order), computed as soon as its
  // offsets are known and formatted after line 1: by then they stand in memory,
  // where the formatting reads them.
  const Real& e = sums[VariedRow(P::kE, n)];
  const Real& q = sums[VariedRow(P::kQ, n)];
  const Real& tp = sums[VariedRow(P::kTp, n)];
  const Real& node = sums[VariedRow(P::kNode, n)];
  const Real& w = sums[VariedRow(P::kW, n)];
  const Real& i = sums[VariedRow(P::kI, n)];
  const Real* a1 = a1_offset != 0 ? &sums[a1_offset - 1] : nullptr;
  const Real* a2 = a2_offset != 0 ? &sums[a2_offset - 1] : nullptr;
  const Real* a3 = a3_offset != 0 ? &sums[a3_offset - 1] : nullptr;
  for (std::int64_t k = 0; k <= last; ++k) {
    step.RunSums(k, sums, code);

    p = Put(p, line1_head);
    p = Put(p, std::string_view(index.data(), index.size()));
    p = Put(p, "      ");
    p = PutCode(p, code);
    p = PutLineEnd(p);

    p = PutMasked(p, e);
    p = PutMasked(p, i);
    p = PutMasked(p, w);
    p = PutLineEnd(p);

    p = PutMasked(p, node);
    p = Put(p, " 0  0 ");
    p = PutMasked(p, q);
    p = PutMasked(p, tp);
    p = PutLineEnd(p);

    p = a1 != nullptr ? PutPlain(p, *a1) : Put(p, a1_text);
    p = a2 != nullptr ? PutPlain(p, *a2) : Put(p, a2_text);
    p = a3 != nullptr ? PutPlain(p, *a3) : Put(p, a3_text);
    p = Put(p, line4_tail);

    index.Increment();
    if (out.Full(p)) {
      if (!out.Send(p)) break;
      p = out.begin();
    }
    if (progress != nullptr && (k & 0x3FFF) == 0) progress->Records(k, last + 1);
  }
  if (!out.Send(p)) {
    error = out.error();
    file.Abandon();
    return false;
  }
  if (progress != nullptr) progress->Records(last + 1 > 0 ? last + 1 : 0, last + 1 > 0 ? last + 1 : 0);
  return file.Commit(error);
}
