// ReadNumberField over arbitrary bytes, read to the end of the data.
//
// Properties: every value is finite; a read that is not at the end of the data or
// before a Ctrl-Z takes at least one byte (so reading a file to its end cannot
// hang); at the end, or before a Ctrl-Z, every further read gives 0; and a file
// read through descriptors with tiny buffers (every refill boundary) gives the
// same values, bit for bit, as the bytes read from memory.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "input/byte_reader.h"
#include "input/number_parse.h"

namespace {

constexpr int kCtrlZ = 26;

std::vector<Real> ReadAll(ByteReader& in, std::string_view input) {
  std::vector<Real> values;
  // Each read takes a byte at least, so there are at most as many reads as bytes.
  while (in.Peek() != ByteReader::kEnd && in.Peek() != kCtrlZ) {
    const Real value = ReadNumberField(in);
    FuzzCheck(std::isfinite(value), "a field read as a value that is not finite", input);
    values.push_back(value);
    FuzzCheck(values.size() <= input.size(), "ReadNumberField made no progress", input);
  }
  for (int k = 0; k < 3; ++k) {
    FuzzCheck(SameReal(ReadNumberField(in), 0), "a read at the end of the data did not give 0", input);
  }
  return values;
}

bool SameValues(const std::vector<Real>& a, const std::vector<Real>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!SameReal(a[i], b[i])) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  ByteReader memory(input);
  const std::vector<Real> values = ReadAll(memory, input);

  static const int fd = ::memfd_create("fuzz-field", 0);
  if (fd < 0) return 0;
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  for (std::size_t buffer : {std::size_t{1}, std::size_t{3}, std::size_t{256}}) {
    if (::lseek(fd, 0, SEEK_SET) != 0) return 0;
    ByteReader file(fd, buffer);
    FuzzCheck(SameValues(ReadAll(file, input), values), "reading through a small buffer changed the values", input);
  }
  return 0;
}
