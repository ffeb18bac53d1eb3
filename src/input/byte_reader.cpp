#include "input/byte_reader.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

ByteReader::ByteReader(int fd, std::size_t buffer_size) : fd_(fd), buffer_(buffer_size ? buffer_size : 1) {
  data_ = buffer_.data();
  if (fd_ < 0) eof_ = true;
}

ByteReader::ByteReader(std::string_view bytes)
    : data_(reinterpret_cast<const unsigned char*>(bytes.data())), len_(bytes.size()), eof_(true) {}

bool ByteReader::Fill() {
  if (eof_) return false;
  for (;;) {
    ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
    if (got > 0) {
      data_ = buffer_.data();
      pos_ = 0;
      len_ = static_cast<std::size_t>(got);
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    eof_ = true;  // end of file, or a read the file system refuses
    return false;
  }
}

bool ByteReader::SkipPrefix(std::string_view prefix) {
  while (len_ - pos_ < prefix.size() && !eof_) {
    // Keep the bytes not yet taken at the front of the buffer and read more after them.
    const std::size_t kept = len_ - pos_;
    if (kept > 0 && data_ + pos_ != buffer_.data()) std::memmove(buffer_.data(), data_ + pos_, kept);
    if (buffer_.size() < prefix.size()) buffer_.resize(prefix.size());
    data_ = buffer_.data();
    pos_ = 0;
    len_ = kept;
    ssize_t got = ::read(fd_, buffer_.data() + kept, buffer_.size() - kept);
    if (got > 0) {
      len_ += static_cast<std::size_t>(got);
    } else if (!(got < 0 && errno == EINTR)) {
      eof_ = true;
    }
  }
  if (len_ - pos_ < prefix.size() || std::memcmp(data_ + pos_, prefix.data(), prefix.size()) != 0) return false;
  pos_ += prefix.size();
  return true;
}
