// OutOfMemory: an allocation that failed, in words that name what could not be
// had ("out of memory: could not allocate the memory to write o.KRT on 64
// threads ..."). A std::bad_alloc, so that whoever catches that still does (the
// Python binding turns it into MemoryError with these words).
#pragma once

#include <new>
#include <string>
#include <utility>

class OutOfMemory : public std::bad_alloc {
 public:
  explicit OutOfMemory(std::string what) : what_(std::move(what)) {}
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  std::string what_;
};
