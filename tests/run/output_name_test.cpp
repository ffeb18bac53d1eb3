// The output name's rule, one for the command line's --output and Python's run().
#include "run/output_name.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run/command_line.h"

namespace {

// Each row guards a name that once reached the clone file's record names (a line
// feed splitting a record) or the terminal (an escape sequence), or a good name
// refused.
struct Case {
  std::string name;
  bool refused;
};

const Case kCases[] = {
    {"a\nb", true},        {"a\tb", true},     {"a\rb", true},        {"\x1b[2J", true},
    {"a\x7f", true},       {std::string("a\0b", 3), true},            {"\x01", true},
    {"out", false},        {"sub/out", false}, {"\xC3\xA9t\xC3\xA9", false},  // UTF-8 (été) is no control byte
    {"\xFF\xFE", false},   {"a b", false},     {"-x", false},
};

TEST(OutputName, ControlBytesAreRefusedAndTheCommandLineSaysSo) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> problem = OutputNameProblem(c.name);
    EXPECT_EQ(problem.has_value(), c.refused);
    if (!problem || c.name.find('\0') != std::string::npos) continue;  // argv holds no NUL
    const char* argv[] = {"orbclone", "-i", "in.txt", "-n", "1", "-o", c.name.c_str(), nullptr};
    const CommandLine cl = ParseCommandLine(7, argv);
    EXPECT_EQ(cl.mode, CommandLine::Mode::kUsageError);
    EXPECT_EQ(cl.error, InvalidOutputNameText(c.name, *problem));
  }
  EXPECT_EQ(InvalidOutputNameText("a\nb", *OutputNameProblem("a\nb")),
            "invalid output name 'a?b': it holds a control character");
}

}  // namespace
