#include "input/byte_reader.h"

#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

std::string Rest(ByteReader& in) {
  std::string rest;
  for (int c; (c = in.Get()) != ByteReader::kEnd;) rest.push_back(static_cast<char>(c));
  return rest;
}

// SkipPrefix (the byte-order mark at the start of an input file) must see the
// whole prefix however the bytes arrive: one at a time from a descriptor read
// with a one-byte buffer (as a slow FIFO gives them), a few, or all at once; and
// when the data does not start with it, nothing may be lost.
TEST(ByteReader, SkipPrefixReadsAsMuchAsItNeedsAndLosesNothing) {
  const std::string mark = "\xEF\xBB\xBF";
  struct Case {
    std::string data;
    bool skipped;
    std::string rest;
  };
  const Case cases[] = {
      {mark + "ab", true, "ab"},
      {mark, true, ""},
      {"\xEF\xBBx", false, "\xEF\xBBx"},
      {"\xEF\xBB", false, "\xEF\xBB"},
      {"a", false, "a"},
      {"", false, ""},
      {"ab" + mark, false, "ab" + mark},
  };
  for (const std::size_t buffer_size : {std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(65536)}) {
    for (const Case& c : cases) {
      SCOPED_TRACE("buffer " + std::to_string(buffer_size) + ", data of " + std::to_string(c.data.size()) +
                   " bytes");
      int fds[2];
      ASSERT_EQ(::pipe(fds), 0);
      ASSERT_EQ(::write(fds[1], c.data.data(), c.data.size()), static_cast<ssize_t>(c.data.size()));
      ::close(fds[1]);
      ByteReader in(fds[0], buffer_size);
      EXPECT_EQ(in.SkipPrefix(mark), c.skipped);
      EXPECT_EQ(Rest(in), c.rest);
      ::close(fds[0]);

      ByteReader memory(c.data);
      EXPECT_EQ(memory.SkipPrefix(mark), c.skipped);
      EXPECT_EQ(Rest(memory), c.rest);
    }
  }
  // After a byte has been looked at.
  const std::string later = "x" + mark;
  ByteReader in(later);
  EXPECT_EQ(in.Get(), 'x');
  EXPECT_TRUE(in.SkipPrefix(mark));
  EXPECT_EQ(in.Peek(), ByteReader::kEnd);
}

}  // namespace
