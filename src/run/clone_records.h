// A whole clone file read into memory: every record's name, code and values, with
// the header's epoch, through the reader that read_krt uses (run/clone_file_load.h,
// on every core). The export streams the file chunk by chunk instead
// (run/export_command.cpp); this whole-file form is the plain reference that its
// tests compare the streaming with (tests/run/export_command_test.cpp), and a
// way to the records for any caller that wants them all at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/elements.h"
#include "core/real.h"
#include "orbit/conic_columns.h"

class CloneRecords {
 public:
  Real epoch() const { return epoch_; }
  std::size_t size() const { return count_; }
  // Record k's name as the file writes it (prefix, index, six blanks, code), its
  // deviation code, and the value of entry j of kParameters (j < kCloneValues).
  std::string Name(std::size_t k) const;
  std::int32_t Code(std::size_t k) const;
  Real Value(std::size_t k, int j) const;
  // The values of entry j of kParameters as a column of every record.
  RealColumn Column(int j) const;
  // The file's line of record k's first line (the header is line 1).
  static std::size_t FirstLine(std::size_t k) { return 2 + 4 * k; }

 private:
  friend bool ReadCloneRecords(const std::string& path, CloneRecords& records, std::string& error, int threads);
  Real epoch_ = 0;
  std::size_t count_ = 0;
  std::size_t name_width_ = 0;  // characters of 4 bytes each
  std::size_t stride_ = 0;
  std::size_t code_at_ = 0;
  std::size_t name_at_ = 0;
  std::size_t value_at_[kCloneValues] = {};
  std::vector<char> bytes_;
};

// Reads the clone file at `path` (run/clone_file_load.h: a pipe or FIFO too) with
// `threads` threads. False with one line naming the file and, for a file that is
// no clone file, the line at fault ("cannot read clone file 'X': No such file or
// directory", "'X' is not a clone file: line 3: ...").
bool ReadCloneRecords(const std::string& path, CloneRecords& records, std::string& error, int threads = 1);
