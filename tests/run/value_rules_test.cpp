// The value rules that the command line and the Python binding share, each with
// its one message: the count of each scheme, the thread count, and the words.
#include "run/value_rules.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// Each row a value at an edge of its rule. Faults guarded: the line of variations
// given a count of 0 (no point to write), a count that overflows the signed 32-bit
// record index taken, a message that names the rule of another scheme.
TEST(ValueRules, CountOfEachScheme) {
  struct Case {
    long long count;
    SamplingMethod method;
    const char* refusal;  // "" when taken
  };
  const Case cases[] = {
      {0, SamplingMethod::kRandom, ""},
      {2147483646, SamplingMethod::kRandom, ""},
      {2147483647, SamplingMethod::kRandom, "count must be a whole number from 0 to 2147483646, not 2147483647"},
      {-1, SamplingMethod::kSigma, "count must be a whole number from 0 to 2147483646, not -1"},
      {0, SamplingMethod::kLov, "count must be a whole number from 1 to 2147483646, not 0"},
      {1, SamplingMethod::kLov, ""},
  };
  for (const Case& c : cases) {
    const Refusal refusal = CheckCount(c.count, c.method, "count", std::to_string(c.count));
    EXPECT_EQ(refusal.value_or(""), c.refusal) << c.count << " " << MethodName(c.method);
  }
}

// As typed: digits only (no sign, no exponent, no blank), the scheme's range; the
// text shown as typed.
TEST(ValueRules, CountAsTyped) {
  struct Case {
    const char* text;
    SamplingMethod method;
    std::int32_t count;   // when taken
    const char* refusal;  // "" when taken
  };
  const Case cases[] = {
      {"12", SamplingMethod::kRandom, 12, ""},
      {"0012", SamplingMethod::kLov, 12, ""},
      {"+1", SamplingMethod::kRandom, 0, "--count must be a whole number from 0 to 2147483646, not '+1'"},
      {"1e3", SamplingMethod::kRandom, 0, "--count must be a whole number from 0 to 2147483646, not '1e3'"},
      {"", SamplingMethod::kRandom, 0, "--count must be a whole number from 0 to 2147483646, not ''"},
      {"99999999999", SamplingMethod::kLov, 0, "--count must be a whole number from 1 to 2147483646, not '99999999999'"},
      {"a\nb", SamplingMethod::kRandom, 0, "--count must be a whole number from 0 to 2147483646, not 'a?b'"},
  };
  for (const Case& c : cases) {
    std::int32_t count = -7;
    const Refusal refusal = ParseCount(c.text, c.method, "--count", count);
    EXPECT_EQ(refusal.value_or(""), c.refusal) << c.text;
    if (!refusal) {
      EXPECT_EQ(count, c.count) << c.text;
    }
  }
}

// The words of each rule, their list in the message, and the value each gives.
// Faults guarded: the two values of a rule swapped, a word taken by its prefix or
// its case, a list that says "and" or loses a word.
TEST(ValueRules, Words) {
  SamplingMethod method = SamplingMethod::kRandom;
  EXPECT_FALSE(ParseMethod("lov", "method", "'lov'", method));
  EXPECT_EQ(method, SamplingMethod::kLov);
  EXPECT_EQ(ParseMethod("Sigma", "method", "'Sigma'", method).value_or(""),
            "method must be 'random', 'sigma' or 'lov', not 'Sigma'");
  LovSpacing spacing = LovSpacing::kUniform;
  EXPECT_FALSE(ParseLovSpacing("probability", "spacing", "", spacing));
  EXPECT_EQ(spacing, LovSpacing::kProbability);
  EXPECT_EQ(ParseLovSpacing("", "lov_spacing", "''", spacing).value_or(""),
            "lov_spacing must be 'uniform' or 'probability', not ''");
  LovScaling scaling = LovScaling::kSigma;
  EXPECT_FALSE(ParseLovScaling("none", "scaling", "", scaling));
  EXPECT_EQ(scaling, LovScaling::kNone);
  EXPECT_EQ(ParseLovScaling("sig", "--lov-scaling", "'sig'", scaling).value_or(""),
            "--lov-scaling must be 'sigma' or 'none', not 'sig'");
  ReferenceFrame frame = ReferenceFrame::kEcliptic;
  EXPECT_FALSE(ParseFrame("equatorial", "frame", "", frame));
  EXPECT_EQ(frame, ReferenceFrame::kEquatorial);
  EXPECT_EQ(ParseFrame("icrf", "frame", "5", frame).value_or(""),
            "frame must be 'ecliptic' or 'equatorial', not 5");
  const char* const words[] = {"a", "b", "c"};
  EXPECT_EQ(WordsRule(words, 1), "'a'");
  EXPECT_EQ(WordsRule(words, 2), "'a' or 'b'");
  EXPECT_EQ(WordsRule(words, 3), "'a', 'b' or 'c'");
}

// The thread rule, as a number and as typed, with the words of the environment's.
TEST(ValueRules, ThreadCount) {
  EXPECT_FALSE(CheckThreadCount(1, "threads", "1"));
  EXPECT_FALSE(CheckThreadCount(9999, "threads", "9999"));
  EXPECT_EQ(CheckThreadCount(0, "threads", "0").value_or(""), "threads must be a whole number from 1 to 9999, not 0");
  int threads = 0;
  EXPECT_FALSE(ParseThreadCountText("100", "--threads", threads));
  EXPECT_EQ(threads, 64);
  EXPECT_EQ(ParseThreadCountText("-1", "--threads", threads).value_or(""),
            "--threads must be a whole number from 1 to 9999, not '-1'");
}

}  // namespace
