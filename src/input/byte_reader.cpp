/*
 * Serves bytes from a window, data_ between pos_ and len_, lying over the caller's memory or over
 * buffer_. Fill replaces a used-up window and SkipPrefix extends one; both go through ReadMore,
 * which alone calls read(). Once eof_ is set, nothing is read again.
 */
#include "input/byte_reader.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

// A size of 0 becomes 1, since a zero-length read returns 0 and would pass for end of file.
ByteReader::ByteReader(int fd, std::size_t buffer_size) : fd_(fd), buffer_(buffer_size ? buffer_size : 1) {
  data_ = buffer_.data();
  if (fd_ < 0) eof_ = true;
}

ByteReader::ByteReader(std::string_view bytes)
    : data_(reinterpret_cast<const unsigned char*>(bytes.data())), len_(bytes.size()), eof_(true) {}

bool ByteReader::StopAsked(bool when_due) {
  if (stop_ == nullptr || !*stop_) return false;
  const auto now = std::chrono::steady_clock::now();
  if (when_due && now - last_asked_ < kStopCheckInterval) return false;
  last_asked_ = now;
  if ((*stop_)()) stopped_ = true;
  return stopped_;
}

std::size_t ByteReader::ReadMore(std::size_t offset) {
  if (eof_) return 0;
  for (bool interrupted = false;; interrupted = true) {
    if (StopAsked(/*when_due=*/!interrupted)) break;
    const ssize_t got = ::read(fd_, buffer_.data() + offset, buffer_.size() - offset);
    if (got > 0) return static_cast<std::size_t>(got);
    if (!(got < 0 && errno == EINTR)) break;  // end of file, or a read the file system refuses
  }
  eof_ = true;
  return 0;
}

bool ByteReader::Fill() {
  const std::size_t got = ReadMore(0);
  if (got == 0) return false;
  data_ = buffer_.data();
  pos_ = 0;
  len_ = got;
  return true;
}

bool ByteReader::SkipPrefix(std::string_view prefix) {
  while (len_ - pos_ < prefix.size() && !eof_) {
    // Keep the bytes not yet taken at the front of the buffer and read more after them.
    const std::size_t kept = len_ - pos_;
    if (kept > 0 && data_ + pos_ != buffer_.data()) std::memmove(buffer_.data(), data_ + pos_, kept);
    // Growing may move the storage, so data_ is set afterwards. As kept < prefix.size() <=
    // buffer_.size(), ReadMore always has room: with 1 byte kept of a 3-byte prefix, it reads at
    // offset 1.
    if (buffer_.size() < prefix.size()) buffer_.resize(prefix.size());
    data_ = buffer_.data();
    pos_ = 0;
    len_ = kept + ReadMore(kept);
  }
  if (len_ - pos_ < prefix.size() || std::memcmp(data_ + pos_, prefix.data(), prefix.size()) != 0) return false;
  pos_ += prefix.size();
  return true;
}
