// ByteReader: buffered, forward-only reading of bytes from a file descriptor or
// from memory, with one byte of look-ahead. A read error reads as the end of the
// data (file operations report nothing; a refused read gives what was read so far).
// A read interrupted by a signal is retried; with a stop check, that check is
// asked first, and between reads, and a true answer ends the data there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/stop_check.h"

// A reader that keeps getting data asks its stop check at most every
// kStopCheckInterval (core/stop_check.h); true stops at once.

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

  // `stop` (not owned; nullptr for none) is asked before a read when
  // kStopCheckInterval has passed since it was last asked, and whenever a read is
  // interrupted by a signal (a FIFO that gives nothing waits in read() until
  // then). Once it says true, the reader is at its end and stopped() is true.
  void SetStopCheck(const StopCheck* stop) { stop_ = stop; }
  bool stopped() const { return stopped_; }

 private:
  bool Fill();
  // Reads into buffer_ at `offset`: the count read, or 0 at the end of the data
  // (also after an error or a stop).
  std::size_t ReadMore(std::size_t offset);
  // Asks the stop check (now, or when `when_due` and the interval has passed).
  bool StopAsked(bool when_due);

  int fd_ = -1;
  std::vector<unsigned char> buffer_;
  const unsigned char* data_ = nullptr;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool eof_ = false;
  const StopCheck* stop_ = nullptr;
  bool stopped_ = false;
  std::chrono::steady_clock::time_point last_asked_{};
};
