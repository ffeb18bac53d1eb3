#include "input/byte_reader.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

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

// Writes `pieces` to the pipe's write end one after the other, each only once the
// reader has taken everything written before it (the pipe is empty again), then
// closes it. So the reader's first read is sure to return the first piece alone,
// however the threads are scheduled. Waits at most five seconds per piece, so a
// reader that stops reading fails its test instead of hanging it.
void WriteInPieces(int fd, const std::vector<std::string>& pieces) {
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    for (int waited = 0; k > 0 && waited < 5000; ++waited) {
      int unread = 0;
      if (::ioctl(fd, FIONREAD, &unread) != 0 || unread == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::string& piece = pieces[k];
    if (!piece.empty()) {
      EXPECT_EQ(::write(fd, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
    }
  }
  ::close(fd);
}

// A FIFO whose writer gives the mark in pieces (EF, then BB BF a moment later):
// one read returns only the first piece, and a SkipPrefix that read once left
// the mark in the data, so the header's epoch read as 0. The pieces must be
// waited for, and when they make no mark, nothing may be lost.
TEST(ByteReader, SkipPrefixWaitsForAPrefixThatArrivesInPieces) {
  struct Case {
    std::vector<std::string> pieces;
    bool skipped;
    std::string rest;
  };
  const Case cases[] = {
      {{"\xEF", "\xBB\xBF" "ab"}, true, "ab"},
      {{"\xEF\xBB", "\xBF" "ab"}, true, "ab"},
      {{"\xEF", "\xBB", "\xBF"}, true, ""},
      {{"\xEF", "\xBB" "x", "yz"}, false, "\xEF\xBB" "xyz"},
      {{"\xEF\xBB", ""}, false, "\xEF\xBB"},
  };
  const std::string mark = "\xEF\xBB\xBF";
  for (const std::size_t buffer_size : {std::size_t(1), std::size_t(65536)}) {
    for (const Case& c : cases) {
      std::string shown;
      for (const std::string& piece : c.pieces) shown.append(" ").append(std::to_string(piece.size()));
      SCOPED_TRACE("buffer " + std::to_string(buffer_size) + ", pieces of" + shown + " bytes");
      int fds[2];
      ASSERT_EQ(::pipe(fds), 0);
      std::thread writer(WriteInPieces, fds[1], c.pieces);
      ByteReader in(fds[0], buffer_size);
      EXPECT_EQ(in.SkipPrefix(mark), c.skipped);
      EXPECT_EQ(Rest(in), c.rest);
      writer.join();
      ::close(fds[0]);
    }
  }
}

}  // namespace
