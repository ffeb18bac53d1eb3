/*
 * Turns typed or already numeric settings into values, or into a refusal built by RefusalText.
 * Typed counts go through ParseDigits and then the same range check that numeric callers use, so
 * both get the same wording. The word parsers each pair a list of words with a list of values and
 * leave the matching to ParseWord. Nothing is printed or thrown here on a refusal; the caller gets
 * the message and decides what to do with it.
 */
#include "run/value_rules.h"

#include <cmath>
#include <iterator>

#include "core/printable.h"
#include "output/clone_file.h"
#include "run/thread_count.h"

bool ParseDigits(std::string_view text, std::size_t most_digits, long long& value) {
  // The length is checked before any arithmetic, so the cap is what prevents overflow below.
  // Leading zeros count towards it: with a cap of 10, "00000000007" is refused although its value
  // is 7.
  if (text.empty() || text.size() > most_digits) return false;
  value = 0;
  for (const char c : text) {
    // A refusal here leaves the digits read so far in value ("12x" leaves 12), so use value only
    // after true.
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

std::string RefusalText(std::string_view name, std::string_view rule, std::string_view shown) {
  std::string text(name);
  text += " must be ";
  text += rule;
  text += ", not ";
  text += shown;
  return text;
}

std::string QuotedWord(std::string_view text) {
  // Appended piece by piece: GCC 12 warns (-Wrestrict, wrongly) on "'" + a string.
  std::string quoted = "'";
  quoted += Printable(std::string(text));
  quoted += '\'';
  return quoted;
}

std::string WordsRule(const char* const* words, std::size_t count) {
  std::string text;
  for (std::size_t k = 0; k < count; ++k) {
    // The last separator is " or ", the earlier ones commas: with three words, k = 1 adds ", " and
    // k = 2 adds " or ". A single word gets none.
    if (k > 0) text += k + 1 == count ? " or " : ", ";
    text += "'";
    text += words[k];
    text += "'";
  }
  return text;
}

std::string CountRule(SamplingMethod method) {
  return "a whole number from " + std::to_string(FewestClones(method)) + " to " + std::to_string(kMostClones);
}

Refusal CheckCount(long long count, SamplingMethod method, std::string_view name, std::string_view shown) {
  if (count >= FewestClones(method) && count <= kMostClones) return std::nullopt;
  return RefusalText(name, CountRule(method), shown);
}

Refusal ParseCount(std::string_view text, SamplingMethod method, std::string_view name, std::int32_t& count) {
  long long value = 0;
  // Ten digits are enough for 2147483646 and still fit a long long: "9999999999" parses, then
  // fails the range check instead of wrapping.
  if (!ParseDigits(text, 10, value)) return RefusalText(name, CountRule(method), QuotedWord(text));
  if (Refusal refusal = CheckCount(value, method, name, QuotedWord(text))) return refusal;
  // Narrowing is safe only after CheckCount; count stays untouched on either refusal.
  count = static_cast<std::int32_t>(value);
  return std::nullopt;
}

Refusal CheckThreadCount(long long threads, std::string_view name, std::string_view shown) {
  if (ThreadCountAllowed(threads)) return std::nullopt;
  return RefusalText(name, ThreadCountRule(), shown);
}

Refusal ParseThreadCountText(std::string_view text, std::string_view name, int& threads) {
  if (ParseThreadCount(text, threads)) return std::nullopt;
  return RefusalText(name, ThreadCountRule(), QuotedWord(text));
}

Refusal CheckNumber(Real value, bool positive, std::string_view name, std::string_view shown) {
  // The finite test refuses NaN and both infinities whatever `positive` is; with `positive`, zero
  // is refused too.
  if (std::isfinite(value) && (!positive || value > 0)) return std::nullopt;
  return RefusalText(name, positive ? "a finite number greater than 0" : "a finite number", shown);
}

Refusal ParseMethod(std::string_view word, std::string_view name, std::string_view shown, SamplingMethod& method) {
  const char* words[std::size(kSamplingMethods)];
  // Filled in the order of kSamplingMethods, because ParseWord returns the value at the index of
  // the matching word.
  for (std::size_t k = 0; k < std::size(kSamplingMethods); ++k) words[k] = MethodName(kSamplingMethods[k]);
  return ParseWord(words, kSamplingMethods, std::size(words), word, name, shown, method);
}

Refusal ParseLovSpacing(std::string_view word, std::string_view name, std::string_view shown, LovSpacing& spacing) {
  // Both arrays must keep the same order and length. The match is exact, so "Uniform" is refused.
  static const char* const kWords[] = {"uniform", "probability"};
  static const LovSpacing kValues[] = {LovSpacing::kUniform, LovSpacing::kProbability};
  return ParseWord(kWords, kValues, std::size(kWords), word, name, shown, spacing);
}

Refusal ParseLovScaling(std::string_view word, std::string_view name, std::string_view shown, LovScaling& scaling) {
  static const char* const kWords[] = {"sigma", "none"};
  static const LovScaling kValues[] = {LovScaling::kSigma, LovScaling::kNone};
  return ParseWord(kWords, kValues, std::size(kWords), word, name, shown, scaling);
}

Refusal ParseFrame(std::string_view word, std::string_view name, std::string_view shown, ReferenceFrame& frame) {
  static const char* const kWords[] = {"ecliptic", "equatorial"};
  static const ReferenceFrame kValues[] = {ReferenceFrame::kEcliptic, ReferenceFrame::kEquatorial};
  return ParseWord(kWords, kValues, std::size(kWords), word, name, shown, frame);
}
