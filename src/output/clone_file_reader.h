// Reading a clone file back: every record's name, code and values, in two passes
// over the file's bytes, into records laid out as the caller says (a numpy
// structured array, or any array of records).
//
// Both passes are fed the file's bytes in pieces of any size, in order; neither
// cares where one piece ends. Nothing here throws: a text that is not a clone
// file gives a CloneReadFault naming the line. The number words are read by the
// program's own rule for a finite number's text (ParseNumber, given by the
// caller: it belongs to the input side), and the forms the writer prints for
// values that are not finite ("INF", "-INF", "NAN") here.
//
// The layout a file must have, line by line (lines end with LF, a CR before it
// dropped; the last line needs no end): a header holding one number, the epoch
// negated; then four lines per record: four numbers, a blank and the record name
// (the rest of the line; its last word is the deviation code); the three numbers
// e i w; the five numbers node 0 0 q Tp; the four numbers A1 A2 A3 0.111262.
// Which word holds which value is kParameters' (core/elements.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/elements.h"
#include "core/real.h"

// The rule by which the text of a finite number becomes a Real (ParseNumber).
using FiniteNumberRule = Real (*)(std::string_view text);

// Why a text is not a clone file.
struct CloneReadFault {
  std::size_t line = 0;  // the line at fault, from 1; 0 when the file as a whole is
  std::string what;      // "not the three numbers e, i, w", "it is empty", ...
  // "'PATH' is not a clone file: line 3: not the three numbers e, i, w", or
  // "'PATH' is not a clone file: it is empty".
  std::string Text(const std::string& path) const;
};

// What the first pass finds: enough to make room for the records.
struct CloneFileShape {
  Real epoch = 0;              // the header's number, negated back
  std::int64_t records = 0;    // records in the file (0 for a header alone)
  std::size_t name_width = 1;  // the longest record name, in bytes; at least 1
};

// Where the second pass puts record k: at records + k * stride, the name at byte
// `name` as name_width 4-byte characters (each one byte of the name, so Latin-1;
// a longer name is cut, a shorter one padded with 0), the code at `code` (a
// 32-bit integer), and the value of entry j of kParameters at value[j], in a
// 16-byte slot (the Real's 10 bytes, then 6 bytes of 0). No other byte is touched.
struct CloneRecordLayout {
  std::size_t stride = 0;
  std::size_t name = 0;
  std::size_t name_width = 0;
  std::size_t code = 0;
  std::size_t value[kCloneValues] = {};
};

// Splits bytes fed in pieces into lines (the layout's rule) and hands each to
// Line. Stops at the first fault.
class CloneLineReader {
 public:
  explicit CloneLineReader(FiniteNumberRule rule) : rule_(rule) {}
  virtual ~CloneLineReader() = default;
  // The next piece of the file; false once a fault is found (the rest need not
  // be fed).
  bool Feed(std::string_view bytes);

 protected:
  // The last line, when the file does not end with a line end; then false when
  // a fault has been found.
  bool FinishLines();
  // One line, without its end; `number` counts from 1. Returns false, through
  // Fail, to stop.
  virtual bool Line(std::string_view line, std::size_t number) = 0;
  bool Fail(std::size_t line, std::string what);
  // The value of a number word (IsNumberWord).
  Real Number(std::string_view word) const;
  std::size_t lines() const { return lines_; }
  bool failed() const { return failed_; }

  CloneReadFault fault_;

 private:
  void EndLine(std::string_view line);

  FiniteNumberRule rule_;
  std::string partial_;  // the start of a line whose end has not come yet
  std::size_t lines_ = 0;
  bool failed_ = false;
};

// The first pass: the header, the count of lines and every record's line 1 (its
// four numbers and its name).
class CloneFileSurvey : public CloneLineReader {
 public:
  explicit CloneFileSurvey(FiniteNumberRule rule) : CloneLineReader(rule) {}
  // After the last piece: true with the shape, or false with the fault.
  bool Finish(CloneFileShape& shape, CloneReadFault& fault);

 private:
  bool Line(std::string_view line, std::size_t number) override;

  CloneFileShape shape_;
  std::size_t after_header_ = 0;  // lines after the header
};

// The second pass: every record into the caller's records, which have room for
// `room` of them (a record beyond them is a fault). Meant for the bytes the
// survey was fed; other bytes cannot write beyond the room either.
class CloneRecordParser : public CloneLineReader {
 public:
  CloneRecordParser(FiniteNumberRule rule, const CloneRecordLayout& layout, char* records, std::int64_t room);
  // After the last piece: true, or false with the fault.
  bool Finish(CloneReadFault& fault);
  // The records begun so far.
  std::int64_t records() const { return records_; }
  // Record 0's first three numbers: the size flag, the scaled diameter and the
  // absolute magnitude; NaN until record 0 is read.
  Real size_flag() const { return head_[0]; }
  Real scaled_diameter() const { return head_[1]; }
  Real absolute_magnitude() const { return head_[2]; }

 private:
  bool Line(std::string_view line, std::size_t number) override;

  CloneRecordLayout layout_;
  char* records_base_;
  std::int64_t room_;
  std::int64_t records_ = 0;
  char* record_ = nullptr;  // the record being read
  Real head_[3];
};

// The bytes of a whole file, read in blocks; never mapped (a file cut short
// while mapped would end the process with SIGBUS). False with the reason as the
// system words it ("No such file or directory", "Is a directory", ...): an
// empty name or one holding a NUL byte reads as a missing file.
bool ReadCloneFileBytes(const std::string& path, std::string& bytes, std::string& reason);

// "cannot read clone file 'PATH': REASON".
std::string UnreadableCloneFileText(const std::string& path, const std::string& reason);
