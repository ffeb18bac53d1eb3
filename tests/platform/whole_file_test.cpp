// Whole files read into memory: every byte however large the file, the limit
// that stops a huge one just past it, and the reasons of a failure.
#include "platform/whole_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/file_text.h"
#include "support/temp_workdir.h"

namespace {

// A text of n bytes that differ from their neighbours, so that a chunk read twice
// or left out shows.
std::string Pattern(std::size_t n) {
  std::string text(n, '\0');
  for (std::size_t k = 0; k < n; ++k) text[k] = static_cast<char>(k * 7 % 251);
  return text;
}

// Guards a file cut or repeated at the reader's 64 KiB chunks, and a limit off by
// one: a file of exactly `limit` bytes is whole; one byte more is too large, with
// the file's real size.
TEST(ReadWholeFile, EveryByteOrTooLargeWithTheRealSize) {
  TempWorkdir dir;
  struct Case {
    std::size_t bytes;
    std::size_t limit;
    bool too_large;
  };
  const Case cases[] = {
      {0, kNoReadLimit, false},       {1, kNoReadLimit, false},     {65536, kNoReadLimit, false},
      {65537, kNoReadLimit, false},   {300001, kNoReadLimit, false}, {10, 10, false},
      {11, 10, true},                 {65536, 65536, false},        {65537, 65536, true},
      {300001, 100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes, limit " + std::to_string(c.limit));
    const std::string text = Pattern(c.bytes);
    WriteBytes("f", text);
    WholeFile file;
    std::string error;
    ASSERT_TRUE(ReadWholeFile("f", file, error, c.limit)) << error;
    EXPECT_EQ(file.too_large, c.too_large);
    if (c.too_large) {
      EXPECT_EQ(file.size, static_cast<long long>(c.bytes));
      EXPECT_GT(file.bytes.size(), c.limit);
      EXPECT_EQ(file.bytes, text.substr(0, file.bytes.size()));  // the first part, unchanged
    } else {
      EXPECT_EQ(file.size, -1);
      EXPECT_EQ(file.bytes, text);
    }
  }
}

// A pipe has no size to tell: too large says so with -1; what fits is read whole.
TEST(ReadToEnd, PipeReadWholeOrTooLargeWithoutASize) {
  for (const std::size_t limit : {kNoReadLimit, std::size_t(100)}) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string text = Pattern(1000);
    ASSERT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fds[1]);
    WholeFile file;
    std::string error;
    ASSERT_TRUE(ReadToEnd(fds[0], file, error, limit)) << error;
    ::close(fds[0]);
    if (limit == kNoReadLimit) {
      EXPECT_FALSE(file.too_large);
      EXPECT_EQ(file.bytes, text);
    } else {
      EXPECT_TRUE(file.too_large);
      EXPECT_EQ(file.size, -1);
    }
  }
}

// What cannot be read gives the C library's reason; a name holding a NUL byte is
// not cut at it (the file "a" must not be read for "a\0b").
TEST(ReadWholeFile, FailuresGiveTheirReason) {
  TempWorkdir dir;
  WriteBytes("a", "not this one");
  std::filesystem::create_directory("folder");
  struct Case {
    std::string path;
    const char* reason;
  };
  const Case cases[] = {
      {"missing", "No such file or directory"},
      {"", "No such file or directory"},
      {"folder", "Is a directory"},
      {std::string("a\0b", 3), "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    WholeFile file;
    std::string error;
    EXPECT_FALSE(ReadWholeFile(c.path, file, error));
    EXPECT_EQ(error, c.reason);
    EXPECT_EQ(file.bytes, "");
  }
}

}  // namespace
