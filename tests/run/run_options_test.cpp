// The option table of a run: --help's block made from its rows, the rows found by
// name and by Python's keyword, and the scheme options set from it.
#include "run/run_options.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// The block's layout from a small table: the words from column 24, the lines after
// the first indented to it, the default put in, an option too long for its line
// given a line of its own. Faults guarded: a continuation line not indented, the
// "{default}" left in the text, the letter's column shifted for a long name alone.
TEST(RunOptions, HelpBlockLayout) {
  const OptionRow rows[] = {
      {0, "input", 'i', OptionKind::kText, "FILE", "the input"},
      {1, "lov-spacing", 0, OptionKind::kSpacing, "W", "lov: {default} or\nprobability", SamplingMethod::kLov,
       "uniform"},
      {2, "quiet", 'q', OptionKind::kFlag, nullptr, "no echo"},
      {3, "a-very-long-option", 0, OptionKind::kText, "VALUE", "its words"},
  };
  EXPECT_EQ(OptionHelpBlock(rows),
            "  -i, --input FILE     the input\n"
            "      --lov-spacing W  lov: uniform or\n"
            "                       probability\n"
            "  -q, --quiet          no echo\n"
            "      --a-very-long-option VALUE\n"
            "                       its words\n");
}

// Every row of the run's table: in --help, with nothing of the template left; a
// scheme's option has a default, and the default is a value its rule takes (so
// SchemeOptions() is every option's default); Python's keyword finds the row.
TEST(RunOptions, EveryRow) {
  const std::string block = OptionHelpBlock(kRunOptions);
  EXPECT_EQ(block.find('{'), std::string::npos) << block;
  for (const OptionRow& row : kRunOptions) {
    SCOPED_TRACE(row.name);
    EXPECT_NE(block.find(std::string("--") + row.name), std::string::npos);
    EXPECT_EQ(FindRunOption(row.name), &row);
    EXPECT_EQ(FindRunOption(OptionKeyword(row)), &row);
    if (!row.scheme) continue;
    ASSERT_NE(row.default_text, nullptr);
    SchemeOptions scheme;
    EXPECT_FALSE(SetSchemeOption(row, row.default_text, row.name, row.default_text, scheme));
  }
  EXPECT_EQ(OptionKeyword(*FindRunOption("lov-sigma")), "lov_sigma");
  EXPECT_EQ(FindRunOption("lov_sigma_x"), nullptr);
}

// A scheme's number from Python: the kind's rule, the value set where the row says.
TEST(RunOptions, SchemeNumbers) {
  SchemeOptions scheme;
  EXPECT_FALSE(SetSchemeNumber(*FindRunOption("kappa"), -6, "kappa", "-6", scheme));
  EXPECT_EQ(scheme.kappa, -6);
  EXPECT_EQ(scheme.alpha, 1);
  EXPECT_EQ(SetSchemeNumber(*FindRunOption("lov_sigma"), 0, "lov_sigma", "0", scheme).value_or(""),
            "lov_sigma must be a finite number greater than 0, not 0");
  EXPECT_EQ(SetSchemeNumber(*FindRunOption("beta"), 1.0L / 0.0L, "beta", "inf", scheme).value_or(""),
            "beta must be a finite number, not inf");
  EXPECT_EQ(scheme.lov_sigma, 3);
  EXPECT_EQ(scheme.beta, 2);
}

}  // namespace
