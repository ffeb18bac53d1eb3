// ByteReader: buffered, forward-only reading of bytes from a file descriptor or
// from memory, with one byte of look-ahead. A read error reads as the end of the
// data (file operations report nothing; a refused read gives what was read so far).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class ByteReader {
 public:
  static constexpr int kEnd = -1;

  // Reads from fd (not owned, not closed).
  explicit ByteReader(int fd, std::size_t buffer_size = 1 << 16);
  // Reads from memory that outlives the reader.
  explicit ByteReader(std::string_view bytes);

  // The next byte (0..255) without taking it, or kEnd.
  int Peek() {
    if (pos_ == len_ && !Fill()) return kEnd;
    return data_[pos_];
  }
  // Takes and returns the next byte, or kEnd.
  int Get() {
    if (pos_ == len_ && !Fill()) return kEnd;
    return data_[pos_++];
  }
  // Takes `prefix` when the data still to be read starts with it (reading more as
  // needed, so a FIFO that gives one byte at a time is no different); otherwise
  // takes nothing. True when it was taken.
  bool SkipPrefix(std::string_view prefix);

 private:
  bool Fill();

  int fd_ = -1;
  std::vector<unsigned char> buffer_;
  const unsigned char* data_ = nullptr;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool eof_ = false;
};
