// FileExists: the test of a typed input file name. It asks for the entry's
// attributes only, so a folder passes and a file that cannot be opened passes; the
// dialogue's name rule refuses a wildcard name even when such a file exists.
#include "platform/output_file.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/file_text.h"
#include "support/temp_workdir.h"

namespace {

// Guards the wildcard rule being dropped (or applied to existing names only), the
// existence test opening the entry, and a name cut at a NUL byte.
TEST(FileExists, AttributesOnlyAndNoWildcards) {
  TempWorkdir dir;
  WriteBytes("in.txt", "x");
  WriteBytes("locked.txt", "x");
  ::chmod("locked.txt", 0);
  WriteBytes("a*b", "x");
  WriteBytes("what?", "x");
  std::filesystem::create_directory("folder");
  struct Case {
    std::string name;
    bool exists;
  };
  const Case cases[] = {
      {"in.txt", true},
      {"./in.txt", true},
      {(dir.path() / "in.txt").string(), true},
      {"locked.txt", true},  // not opened, so no permission is needed
      {"folder", true},
      {"folder/", true},
      {"missing.txt", false},
      {"", false},
      {"a*b", false},    // the file is there; the name is a wildcard
      {"what?", false},  // likewise
      {"*", false},
      {"in.tx?", false},
      {std::string("in.txt\0x", 8), false},
      {"in.txt/", false},  // a file is no folder
  };
  for (const Case& c : cases) EXPECT_EQ(FileExists(c.name), c.exists) << "'" << c.name << "'";
}

TEST(HasWildcard, StarOrQuestionMarkAnywhere) {
  struct Case {
    const char* name;
    bool wildcard;
  };
  const Case cases[] = {
      {"", false}, {"plain.txt", false}, {"*", true}, {"?", true}, {"a*", true}, {"*a", true}, {"a?b", true},
      {"[ab]", false},  // only '*' and '?' count
  };
  for (const Case& c : cases) EXPECT_EQ(HasWildcard(c.name), c.wildcard) << c.name;
}

}  // namespace
