// The value rules that the command line and the Python binding share, each with
// its one message: the count of each scheme, the thread count, and the words.
#include "run/value_rules.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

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

// A scheme's number at the edges of its rule. Faults guarded: an infinity or a NaN
// taken, 0 taken where the number must be above 0 (a line of variations of no
// length), a negative one taken for the same reason (the comparison turned), a
// message that names the rule of the other kind of number.
TEST(ValueRules, NumberOfAScheme) {
  const Real inf = std::numeric_limits<Real>::infinity(), nan = std::numeric_limits<Real>::quiet_NaN();
  struct Case {
    Real value;
    bool positive;
    const char* refusal;  // "" when taken
  };
  const Case cases[] = {
      {-6, false, ""},
      {0, false, ""},
      {std::numeric_limits<Real>::max(), false, ""},
      {inf, false, "x must be a finite number, not v"},
      {-inf, false, "x must be a finite number, not v"},
      {nan, false, "x must be a finite number, not v"},
      {std::numeric_limits<Real>::denorm_min(), true, ""},
      {0, true, "x must be a finite number greater than 0, not v"},
      {-3, true, "x must be a finite number greater than 0, not v"},
      {inf, true, "x must be a finite number greater than 0, not v"},
      {nan, true, "x must be a finite number greater than 0, not v"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckNumber(c.value, c.positive, "x", "v").value_or(""), c.refusal) << c.value << " " << c.positive;
  }
}

// A rule's parse as one function of the word: the refusal, or "" and the index of
// the value it gave among the rule's values (-2 when it gave none: the value it was
// handed, first the first and then the last, came back).
template <typename T, typename Parse>
std::function<std::string(std::string_view, int&)> Rule(Parse parse, std::vector<T> values) {
  return [parse, values](std::string_view word, int& index) {
    const std::string shown = QuotedWord(word);
    T first = values.front(), last = values.back();
    const Refusal refusal = parse(word, "name", shown, first);
    parse(word, "name", shown, last);
    index = first == last ? static_cast<int>(std::find(values.begin(), values.end(), first) - values.begin()) : -2;
    return refusal.value_or("");
  };
}

// The words of each rule, their list in the message, and the value each gives.
// Faults guarded: the two values of a rule swapped, a word taken by its prefix or
// its case, the empty word taken for the default, a list that says "and" or loses
// a word.
TEST(ValueRules, Words) {
  const auto method = Rule<SamplingMethod>(ParseMethod, {SamplingMethod::kRandom, SamplingMethod::kSigma,
                                                         SamplingMethod::kLov});
  const auto spacing = Rule<LovSpacing>(ParseLovSpacing, {LovSpacing::kUniform, LovSpacing::kProbability});
  const auto scaling = Rule<LovScaling>(ParseLovScaling, {LovScaling::kSigma, LovScaling::kNone});
  const auto frame = Rule<ReferenceFrame>(ParseFrame, {ReferenceFrame::kEcliptic, ReferenceFrame::kEquatorial});
  struct Case {
    const std::function<std::string(std::string_view, int&)>& rule;
    const char* word;
    int index;            // of the value given, when taken
    const char* refusal;  // "" when taken
  };
  const Case cases[] = {
      {method, "random", 0, ""},
      {method, "lov", 2, ""},
      {method, "Sigma", -1, "name must be 'random', 'sigma' or 'lov', not 'Sigma'"},
      {spacing, "uniform", 0, ""},
      {spacing, "probability", 1, ""},
      {spacing, "", -1, "name must be 'uniform' or 'probability', not ''"},
      {scaling, "sigma", 0, ""},
      {scaling, "none", 1, ""},
      {scaling, "sig", -1, "name must be 'sigma' or 'none', not 'sig'"},
      {frame, "ecliptic", 0, ""},
      {frame, "equatorial", 1, ""},
      {frame, "equatorial ", -1, "name must be 'ecliptic' or 'equatorial', not 'equatorial '"},
  };
  for (const Case& c : cases) {
    int index = -1;
    EXPECT_EQ(c.rule(c.word, index), c.refusal) << c.word;
    if (c.index >= 0) {
      EXPECT_EQ(index, c.index) << c.word;
    }
  }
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
