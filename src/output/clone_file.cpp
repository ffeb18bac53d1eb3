#include "output/clone_file.h"

#include "input/number_parse.h"
#include "output/picture_format.h"
#include "output/plain_number.h"

namespace {

// The decimal digits of k >= 0, without sign or leading zeros. For every record
// index (below 10^15) these are the digits NumberString gives, without its sign
// position.
void AppendIndexDigits(std::string& out, std::int64_t k) {
  char digits[20];
  int len = 0;
  do {
    digits[len++] = static_cast<char>('0' + k % 10);
    k /= 10;
  } while (k > 0);
  while (len > 0) out.push_back(digits[--len]);
}

}  // namespace

void WriteNumber(BufferedWriter& file, Real x) {
  AppendPlainNumberText(file.buffer(), x);
  file.MaybeFlush();
}

bool WriteCloneFile(const std::string& clone_file_name, std::int32_t clone_count, const NominalElements& v, int n,
                    RecordStep& step, std::string& error, CloneProgress* progress) {
  OutputFile file;
  if (!file.Open(clone_file_name, LinkPolicy::kFollowLink, error)) return false;
  BufferedWriter out(file);
  std::string& buf = out.buffer();

  const PictureMask mask("##.#################^^^^ ");
  static const Real kLastConstant = ParseNumber("0.111262");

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

  // Header line: the epoch with its sign changed.
  WriteNumber(out, -v.epoch);
  buf.append("\r\n");

  Vector d(n);
  std::int32_t code = 0;
  const std::int64_t last = clone_count;  // 64-bit: k runs up to 2147483647 without overflow
  for (std::int64_t k = 0; k <= last; ++k) {
    step.Run(k, d, code);

    buf.append(line1_head);
    AppendIndexDigits(buf, k);
    buf.append("      ");
    buf.append(SixDigitCode(code));
    buf.append("\r\n");

    const Real line2[3] = {v.e + d(1), v.i + d(6), v.w + d(5)};
    mask.Append(buf, line2, 3);
    buf.append("\r\n");

    const Real node = v.node + d(4);
    mask.Append(buf, &node, 1);
    buf.append(" 0  0 ");
    const Real line3[2] = {v.q + d(2), v.tp + d(3)};
    mask.Append(buf, line3, 2);
    buf.append("\r\n");

    // The offsets of the non-gravitational parameters follow the covariance's
    // order: A2 alone (n = 7), A1 A2 (n = 8), A1 A2 A3 (n = 9).
    Real a1 = v.a1, a2 = v.a2, a3 = v.a3;
    if (n == 7) {
      a2 = v.a2 + d(7);
    } else if (n == 8) {
      a1 = v.a1 + d(7);
      a2 = v.a2 + d(8);
    } else if (n >= 9) {
      a1 = v.a1 + d(7);
      a2 = v.a2 + d(8);
      a3 = v.a3 + d(9);
    }
    AppendPlainNumberText(buf, a1);
    AppendPlainNumberText(buf, a2);
    AppendPlainNumberText(buf, a3);
    AppendPlainNumberText(buf, kLastConstant);
    buf.append("\r\n");

    out.MaybeFlush();
    if (!out.ok()) break;
    if (progress != nullptr && (k & 0x3FFF) == 0) progress->Records(k, last + 1);
  }
  if (!out.Flush()) {
    error = out.error();
    file.Abandon();
    return false;
  }
  if (progress != nullptr) progress->Records(last + 1 > 0 ? last + 1 : 0, last + 1 > 0 ? last + 1 : 0);
  return file.Commit(error);
}
