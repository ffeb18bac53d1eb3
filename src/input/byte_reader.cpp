#include "input/byte_reader.h"

#include <cerrno>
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
