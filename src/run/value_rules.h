// The rules of the values a run is given, each with its one message, shared by
// the command line and the Python binding: the count of clones, the thread count,
// a scheme's numbers, and the words of the method, the spacing and the scaling of
// the line of variations and the frame of the states. Every refusal reads
//
//   NAME must be RULE, not SHOWN
//
// NAME as the caller names the value ("--count", "count", "ORBCLONE_THREADS"),
// SHOWN as the caller shows it (QuotedWord for a word typed, Python's repr for a
// Python value). A Refusal is that message, or nothing for a value taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/real.h"
#include "orbit/conic.h"
#include "run/schemes.h"
#include "stats/line_of_variations.h"

using Refusal = std::optional<std::string>;

// "NAME must be RULE, not SHOWN".
std::string RefusalText(std::string_view name, std::string_view rule, std::string_view shown);

// Decimal digits only (no sign, no blank, not empty), at most `most_digits` of
// them (18 fit a long long): false for anything else.
bool ParseDigits(std::string_view text, std::size_t most_digits, long long& value);

// A word as the command line shows it in a message: in single quotes, each
// control byte as '?' ("'1e3'").
std::string QuotedWord(std::string_view text);

// The count of a run of `method`, the records after the nominal: a whole number
// from FewestClones(method) to kMostClones (2147483646: the last record index
// stays a signed 32-bit value). The rule's words: "a whole number from 0 to
// 2147483646" (1 for the line of variations).
std::string CountRule(SamplingMethod method);
Refusal CheckCount(long long count, SamplingMethod method, std::string_view name, std::string_view shown);
// A count as typed (--count N): decimal digits only, the rule above.
Refusal ParseCount(std::string_view text, SamplingMethod method, std::string_view name, std::int32_t& count);

// The thread rule (run/thread_count.h), as asked for: a whole number from 1 to
// kMostThreadsAsked.
Refusal CheckThreadCount(long long threads, std::string_view name, std::string_view shown);
// As typed (--threads N): decimal digits only; threads the count used (at most
// kMaxCloneThreads).
Refusal ParseThreadCountText(std::string_view text, std::string_view name, int& threads);

// A number of a sampling scheme (--alpha, --lov-sigma; Python's alpha=, sigma=):
// finite, and above 0 when `positive`. The rule's words: "a finite number" ("a
// finite number greater than 0").
Refusal CheckNumber(Real value, bool positive, std::string_view name, std::string_view shown);

// The words: "random", "sigma", "lov"; "uniform", "probability"; "sigma", "none";
// "ecliptic", "equatorial". The rules' words list them: "'uniform' or 'probability'".
Refusal ParseMethod(std::string_view word, std::string_view name, std::string_view shown, SamplingMethod& method);
Refusal ParseLovSpacing(std::string_view word, std::string_view name, std::string_view shown, LovSpacing& spacing);
Refusal ParseLovScaling(std::string_view word, std::string_view name, std::string_view shown, LovScaling& scaling);
Refusal ParseFrame(std::string_view word, std::string_view name, std::string_view shown, ReferenceFrame& frame);

// A list of words as the rules give it: "'a'", "'a' or 'b'", "'a', 'b' or 'c'".
std::string WordsRule(const char* const* words, std::size_t count);

// A word of `words` to the value at the same place of `values`, or the refusal
// "NAME must be 'a' or 'b', not SHOWN": the rule of every word of a value.
template <typename T>
Refusal ParseWord(const char* const* words, const T* values, std::size_t count, std::string_view word,
                  std::string_view name, std::string_view shown, T& value) {
  for (std::size_t k = 0; k < count; ++k) {
    if (word == words[k]) {
      value = values[k];
      return std::nullopt;
    }
  }
  return RefusalText(name, WordsRule(words, count), shown);
}
