// The clone file: a header line, then four lines for each record 0..CloneCount.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/elements.h"
#include "core/real.h"
#include "output/picture_format.h"
#include "output/plain_number.h"

// The largest count of clones a clone file takes: the last record index, the count
// itself, stays a signed 32-bit value with room for the loop that passes it.
inline constexpr std::int32_t kMostClones = 2147483646;

// The value that closes every record's line 4: 0.111262 as the input stage reads
// it (ParseNumber("0.111262"), bit for bit; a test pins the two together).
inline constexpr Real kLineFourConstant = 0.111262L;

// The nominal values in the covariance's order (VariedRow), to which each
// record's offsets are added: e, q, Tp, node, w, i, then A2 (n = 7), A1 A2 (n = 8)
// or A1 A2 A3 (n = 9); 0 beyond n. `base` has room for kMaxVariedParameters.
void NominalInCovarianceOrder(const NominalElements& nominal, int n, Real* base);

// The text of a clone file's header and records, for n = 6 to 9 varied parameters:
// made once per run, then used from any number of threads (it changes nothing).
// The writer that runs the records through it is WriteCloneFile
// (run/clone_pipeline.h).
class CloneRecordText {
 public:
  // More than the longest record: the line-1 head (four plain forms, a blank, three
  // characters), an index of at most 19 digits, six blanks, a code of at most 20
  // characters, six masked values, " 0  0 ", four plain forms, four line ends, and
  // the stores of whole 16-byte blocks past the end.
  static constexpr std::size_t kRecordRoom = 4 * kPlainNumberRoom + 4 + 19 + 6 + 20 + 6 * kCloneMaskRoom + 6 +
                                             4 * kPlainNumberRoom + 8 + 64;
  // Room for the header line.
  static constexpr std::size_t kHeaderRoom = kPlainNumberRoom + 2;

  CloneRecordText(const std::string& clone_file_name, const NominalElements& nominal, int n);

  // The header line (the negated epoch) at p; returns its end.
  char* Header(char* p) const;

  // The record's index counted up in decimal, for one record after another.
  class Index {
   public:
    explicit Index(std::int64_t first);  // first >= 0
    const char* data() const { return digits_ + kMax - length_; }
    std::size_t size() const { return length_; }
    void Increment();

   private:
    static constexpr std::size_t kMax = 24;
    char digits_[kMax];
    std::size_t length_ = 1;
  };

  // The four lines of one record at p (room for kRecordRoom bytes): its index, its
  // code and its values `sums` in the covariance's order; returns the end.
  char* Record(char* p, const Index& index, std::int32_t code, const Real* sums) const;

 private:
  std::string line1_head_;  // line 1 up to the index
  std::string negated_epoch_;
  std::string a1_text_, a2_text_, a3_text_;  // the values without offsets
  std::string line4_tail_;
  int a1_ = 0, a2_ = 0, a3_ = 0;  // where A1, A2, A3 stand among the sums (1-based), 0: no offset
};
