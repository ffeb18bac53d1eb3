/*
 * Turns a clone file's text back into records, and words its faults. A first pass finds the file's
 * shape and checks its header, line lengths and record names, either as a stream (Feed, then
 * Finish) or by segments (count the lines, survey each segment from its first line number, combine
 * in file order). Both ways share the same line helpers and fault texts, so that they agree on
 * shape and fault. The second pass takes that shape and one chunk's bytes, checks the value lines
 * and stores names, codes and values where the layout says. Faults come back as values with a line
 * number, where 0 stands for the whole file.
 */
#include "output/clone_file_reader.h"


#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "core/printable.h"
#include "core/real_slot.h"

namespace {

// The forms the writer prints for values that are not finite (NonFiniteText).
bool IsNonFiniteWord(std::string_view word) {
  // The match is exact and in capitals, so "inf" is not such a word; IsNumberWord then refuses it
  // for its letters.
  return word == "INF" || word == "-INF" || word == "NAN" || word == "-NAN";
}

// Needs a word that passed IsNonFiniteWord: whatever is not one of the two infinities comes out as
// NaN, and "-NAN" loses its sign.
Real NonFiniteValue(std::string_view word) {
  if (word == "INF") return std::numeric_limits<Real>::infinity();
  if (word == "-INF") return -std::numeric_limits<Real>::infinity();
  return std::numeric_limits<Real>::quiet_NaN();
}

// A word that is a number of a clone file: a plain or masked form (digits, a
// point, a sign, an exponent) or an infinity or NaN.
bool IsNumberWord(std::string_view word) {
  // Must come before the loop, which would refuse the letters of "INF" and "NAN".
  if (IsNonFiniteWord(word)) return true;
  bool digit = false;
  for (const char c : word) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c != '.' && c != '-' && c != '+' && c != 'E') {
      return false;
    }
  }
  // At least one digit is needed, so a lone "-" or "." is no number. Only the characters are
  // looked at here; the value is left to the caller's rule.
  return digit;
}

// Up to kMost blank-separated words of a line, with where each ends.
struct Words {
  // The size of both arrays, so `most` in the constructor must not exceed it.
  static constexpr std::size_t kMost = 6;
  // Views into the line given to the constructor, which must outlive this object.
  std::string_view text[kMost];
  // Index just past each word: for "ab cd" the ends are 2 and 5. RecordName finds the start of the
  // name from it.
  std::size_t end[kMost] = {};
  std::size_t count = 0;
  bool more = false;  // a word beyond the ones asked for
  Words(std::string_view line, std::size_t most) {
    std::size_t k = 0;
    for (;;) {
      while (k < line.size() && line[k] == ' ') ++k;
      if (k == line.size()) break;
      if (count == most) {
        // Set only when another word really begins, so trailing blanks do not count. "1 2 3" read
        // with most = 2 gives count 2 and more true, which Numbers refuses.
        more = true;
        break;
      }
      const std::size_t start = k;
      while (k < line.size() && line[k] != ' ') ++k;
      text[count] = line.substr(start, k - start);
      end[count] = k;
      ++count;
    }
  }
  // Exactly `wanted` words, each a number.
  bool Numbers(std::size_t wanted) const {
    if (count != wanted || more) return false;
    for (std::size_t j = 0; j < count; ++j) {
      if (!IsNumberWord(text[j])) return false;
    }
    return true;
  }
};

// Line 1 of a record: four numbers, a blank, the record name (the rest, not
// empty). False when the line is not that.
bool RecordName(std::string_view line, std::string_view& name) {
  const Words words(line, 4);
  // Two blanks must follow the fourth number and at least one byte must come after them. In "1 2 3
  // 4  c 5" the fourth word ends at 7, so the name starts at 9 and is "c 5". `more` is not
  // consulted, since the name itself makes further words. The count is tested first because end[3]
  // means nothing with fewer words.
  bool ok = words.count == 4 && words.end[3] + 2 < line.size() && line[words.end[3]] == ' ' &&
            line[words.end[3] + 1] == ' ';
  for (std::size_t j = 0; ok && j < 4; ++j) ok = IsNumberWord(words.text[j]);
  if (ok) name = line.substr(words.end[3] + 2);
  return ok;
}

// The deviation code: the last word of the record name, decimal digits after an
// optional minus sign, within the 32-bit range.
bool DeviationCode(std::string_view name, std::int32_t& code) {
  // Works backwards from the end: trailing blanks are skipped, then the last word is taken. "c 7
  // -12 " gives -12.
  std::size_t end = name.size();
  while (end > 0 && name[end - 1] == ' ') --end;
  std::size_t start = end;
  while (start > 0 && name[start - 1] != ' ') --start;
  const std::string_view digits = name.substr(start, end - start);
  const bool negative = !digits.empty() && digits[0] == '-';
  // Refuses an empty word and a lone minus. Eleven characters are enough for -2147483648, and as
  // eleven digits stay below 10^11 the sum below cannot overflow 64 bits.
  if (digits.size() == (negative ? 1u : 0u) || digits.size() > 11) return false;
  std::int64_t value = 0;
  for (std::size_t j = negative ? 1 : 0; j < digits.size(); ++j) {
    if (digits[j] < '0' || digits[j] > '9') return false;
    value = value * 10 + (digits[j] - '0');
  }
  if (negative) value = -value;
  // Tested after the sign is applied, because -2147483648 fits while 2147483648 does not.
  if (value < INT32_MIN || value > INT32_MAX) return false;
  code = static_cast<std::int32_t>(value);
  return true;
}

// A record's lines 2 to 4: how many numbers each holds, and the fault's words.
struct ValueLine {
  std::size_t words;
  const char* what;
};
// Indexed by the record's line number less 2. The word counts are exact: ParseCloneChunk refuses a
// line with fewer or more.
constexpr ValueLine kValueLines[3] = {
    {3, "not the three numbers e, i, w"},              // line 2
    {5, "not the five numbers node, 0, 0, q, Tp"},     // line 3
    {4, "not the four numbers A1, A2, A3, 0.111262"},  // line 4
};

// Every value the table puts on lines 2 to 4 has a word there.
constexpr bool EveryValueHasItsWord() {
  // Lets ParseCloneChunk index a line's words by clone_word without a test of its own, once the
  // line has its full count. The line range is tested first, as it guards the index into
  // kValueLines.
  for (int k = 0; k < kCloneValues; ++k) {
    const Parameter& p = kParameters[k];
    if (p.clone_line < 2 || p.clone_line > 4 || p.clone_word < 0 ||
        static_cast<std::size_t>(p.clone_word) >= kValueLines[p.clone_line - 2].words) {
      return false;
    }
  }
  return true;
}
static_assert(EveryValueHasItsWord(), "kParameters names a word a record's line does not have");

// The value of a number word (IsNumberWord).
Real NumberOfWord(FiniteNumberRule rule, std::string_view word) {
  // The caller's rule reads finite numbers only, so the words for infinities and NaN must be taken
  // out before it is called.
  return IsNonFiniteWord(word) ? NonFiniteValue(word) : rule(word);
}

// Used by both forms of the first pass, so that the same long line gives the same text.
std::string TooLongText() {
  return "more than " + std::to_string(kMostCloneLineBytes) + " bytes (no line of a clone file is that long)";
}

// The loops over kA1 to kA1 + 2 rely on A1, A2 and A3 being neighbours in kParameters.
constexpr int kA1 = static_cast<int>(VariedParameter::kA1);

// Whether A1..A3 are words of a record's line 4 (LineHasForces reads that line).
constexpr bool ForcesAreOnLine4() {
  for (int j = kA1; j < kA1 + 3; ++j) {
    if (kParameters[j].clone_line != 4) return false;
  }
  return true;
}
static_assert(ForcesAreOnLine4(), "kParameters moved A1..A3 off a record's line 4");

// Whether a record's line 4 has an A1, A2 or A3 word that is a number other than 0.
bool LineHasForces(FiniteNumberRule rule, std::string_view line) {
  // Takes what words there are without judging the line: a wrong count or a word that is no number
  // is left for the second pass to report. Hence the test of w against the count.
  const Words words(line, Words::kMost);
  for (int j = kA1; j < kA1 + 3; ++j) {
    const std::size_t w = static_cast<std::size_t>(kParameters[j].clone_word);
    // NaN and the infinities compare unequal to 0, so they count as forces; -0 equals 0 and does
    // not.
    if (w < words.count && IsNumberWord(words.text[w]) && NumberOfWord(rule, words.text[w]) != 0) return true;
  }
  return false;
}

std::string LinesNotInFours(std::size_t after_header) {
  return std::to_string(after_header) + " lines after the header, not four for each record";
}

}  // namespace

// Appended piece by piece: GCC 12 warns (-Wrestrict, wrongly) on a chain of +
// that starts with a one-character literal.
std::string QuotedCloneFileName(const std::string& path) {
  std::string text = "'";
  text += Printable(path);
  text += "'";
  return text;
}

std::string CloneReadFault::Text(const std::string& path) const { return TextNamed(QuotedCloneFileName(path)); }

std::string CloneReadFault::TextNamed(const std::string& shown) const {
  std::string text = shown;
  // Comes first because a changed file has no `what`, and its `line` is not shown.
  if (changed) return text + " changed while it was read";
  text += " is not a clone file: ";
  if (line != 0) text += "line " + std::to_string(line) + ": ";
  return text + what;
}

std::int64_t CloneFileShape::ChunkRecords(std::size_t c) const {
  // The last chunk has no successor and runs to the file's record count. With 10 records and
  // chunks starting at records 0 and 6, the chunks hold 6 and 4.
  const std::int64_t end = c + 1 < chunks.size() ? chunks[c + 1].first_record : records;
  return end - chunks[c].first_record;
}

std::uint64_t CloneFileShape::ChunkBytes(std::size_t c) const {
  // The last chunk runs to the file's end. The header's bytes lie before chunk 0 and belong to no
  // chunk.
  const std::uint64_t end = c + 1 < chunks.size() ? chunks[c + 1].offset : bytes;
  return end - chunks[c].offset;
}

CloneFileSurvey::CloneFileSurvey(FiniteNumberRule rule) : rule_(rule) {
  // Stays in place when the file has no record; record 0 overwrites it in Line.
  const Real nan = std::numeric_limits<Real>::quiet_NaN();
  shape_.size_flag = shape_.scaled_diameter = shape_.absolute_magnitude = nan;
}

bool CloneFileSurvey::Feed(std::string_view bytes) {
  // File offset of this piece's first byte, taken before fed_ moves on, so that line starts are
  // offsets in the file and not in the piece.
  const std::uint64_t base = fed_;
  fed_ += bytes.size();
  std::size_t at = 0;
  while (!failed_ && at < bytes.size()) {
    const void* lf = std::memchr(bytes.data() + at, '\n', bytes.size() - at);
    if (lf == nullptr) {
      // A line in progress (never empty): already too long once it holds more
      // than the bound, whatever follows.
      if (partial_.empty()) partial_start_ = base + at;
      // Keeps partial_ from growing without limit on input that has no line ends.
      if (partial_.size() + (bytes.size() - at) > kMostCloneLineBytes) {
        // The unfinished line is not counted in lines_ yet, hence the + 1; EndLine counts its line
        // first.
        Fail(lines_ + 1, TooLongText());
      } else {
        partial_.append(bytes.substr(at));
      }
      break;
    }
    const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(lf) - bytes.data());
    std::string_view line = bytes.substr(at, end - at);
    std::uint64_t start = base + at;
    // Joins a line cut by a piece's end. Fed "12\n3" and then "4\n", the second call sees the line
    // "34" with start 3, not 4.
    if (!partial_.empty()) {
      partial_.append(line);
      line = partial_;
      start = partial_start_;
    }
    at = end + 1;
    EndLine(line, start);
    // Only after EndLine, because `line` may be a view into partial_.
    partial_.clear();
  }
  return !failed_;
}

void CloneFileSurvey::EndLine(std::string_view line, std::uint64_t start) {
  ++lines_;
  // Measured before the CR is dropped, so a CR counts towards the bound.
  if (line.size() > kMostCloneLineBytes) {
    Fail(lines_, TooLongText());
    return;
  }
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!Line(line, lines_, start)) failed_ = true;
}

// Returns false so that Line can record the fault and leave in one statement. Once failed_ is set
// Feed handles no more lines, so the first fault is the one kept.
bool CloneFileSurvey::Fail(std::size_t line, std::string what) {
  fault_.line = line;
  fault_.what = std::move(what);
  failed_ = true;
  return false;
}

bool CloneFileSurvey::Line(std::string_view line, std::size_t number, std::uint64_t start) {
  if (number == 1) {
    // Asking for one word still catches a second through `more`, so "1 2" is refused as a header.
    const Words header(line, 1);
    if (!header.Numbers(1)) return Fail(1, "the header is not one number");
    shape_.epoch = -NumberOfWord(rule_, header.text[0]);
    return true;
  }
  if (after_header_ % 4 == 0) {
    std::string_view name;
    if (!RecordName(line, name)) return Fail(number, "not four numbers and a record name");
    shape_.name_width = std::max(shape_.name_width, name.size());
    const std::int64_t record = static_cast<std::int64_t>(after_header_ / 4);
    if (record == 0) {
      const Words numbers(line, 4);
      shape_.size_flag = NumberOfWord(rule_, numbers.text[0]);
      shape_.scaled_diameter = NumberOfWord(rule_, numbers.text[1]);
      shape_.absolute_magnitude = NumberOfWord(rule_, numbers.text[2]);
    }
    // Compares cell numbers, not distances. With cells of 1048576 bytes, a record starting at
    // 1048500 stays in the chunk of cell 0 and one starting at 1048700 opens the next, however
    // close the two are.
    if (shape_.chunks.empty() || start / kCloneChunkBytes > shape_.chunks.back().offset / kCloneChunkBytes) {
      shape_.chunks.push_back({start, record});
    }
  }
  if (after_header_ % 4 == 3 && !shape_.forces) shape_.forces = LineHasForces(rule_, line);
  ++after_header_;
  return true;
}

bool CloneFileSurvey::Finish(CloneFileShape& shape, CloneReadFault& fault) {
  // A last line without LF is still waiting in partial_ and gets the same checks as the others. A
  // file that ends in LF leaves nothing there, so no empty extra line is counted.
  if (!failed_ && !partial_.empty()) {
    EndLine(partial_, partial_start_);
    partial_.clear();
  }
  if (!failed_) {
    if (lines_ == 0) {
      Fail(0, "it is empty");
    } else if (after_header_ % 4 != 0) {
      Fail(0, LinesNotInFours(after_header_));
    }
  }
  if (failed_) {
    fault = fault_;
    return false;
  }
  // The output is written only on success; records and bytes are known only now that the whole
  // file has been fed.
  shape = shape_;
  shape.records = static_cast<std::int64_t>(after_header_ / 4);
  shape.bytes = fed_;
  return true;
}

std::uint64_t CountCloneSegmentLines(const CloneSegment& segment) {
  // A line begins at the file's first byte and after each LF, never at the file's
  // end: those that begin in [begin, last) are the LFs at [begin - 1, last - 1),
  // and the first byte.
  const std::uint64_t from = CloneSegmentFrom(segment.begin);
  const std::uint64_t last = std::min(segment.end, segment.file_bytes);
  // Also keeps last - 1 - from below from wrapping around.
  if (last <= segment.begin) return 0;
  const char* p = segment.bytes.data();
  // In the six-byte file "a\nb\nc\n", segment [2, 6) looks at offsets 1 to 4 and finds LFs at 1
  // and 3: the lines b and c begin in it. The LF at 5 is the file's last byte and begins no line.
  const std::uint64_t lfs = static_cast<std::uint64_t>(std::count(p, p + (last - 1 - from), '\n'));
  return lfs + (segment.begin == 0 ? 1 : 0);
}

// Relies on first_line being 1 plus the line counts of all earlier segments: a line's role, as
// header or as a place within a record, is told from its number alone.
void SurveyCloneSegment(FiniteNumberRule rule, const CloneSegment& segment, std::uint64_t first_line,
                        CloneSegmentShape& shape) {
  const std::uint64_t from = CloneSegmentFrom(segment.begin);
  const std::uint64_t last = std::min(segment.end, segment.file_bytes);
  const std::string_view bytes = segment.bytes;
  const auto fail = [&](std::uint64_t line, std::string what) {
    shape.failed = true;
    shape.fault.line = static_cast<std::size_t>(line);
    shape.fault.what = std::move(what);
  };
  if (last <= segment.begin) return;
  // The first line that begins in the segment: after the first LF from the byte
  // before it.
  std::uint64_t at = segment.begin;
  if (segment.begin > 0) {
    // Searches the same range that CountCloneSegmentLines counts, so the two agree on which lines
    // belong to the segment.
    const void* lf = std::memchr(bytes.data(), '\n', static_cast<std::size_t>(last - 1 - from));
    if (lf == nullptr) return;  // no line begins here
    at = from + static_cast<std::uint64_t>(static_cast<const char*>(lf) - bytes.data()) + 1;
  }
  // The bound applies to where a line begins. The last line may run past the segment into the
  // extra bytes, and the next segment skips its tail.
  for (std::uint64_t number = first_line; at < last; ++number) {
    const char* line_start = bytes.data() + (at - from);
    const std::size_t room = bytes.size() - static_cast<std::size_t>(at - from);
    const void* lf = std::memchr(line_start, '\n', room);
    std::size_t size = lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - line_start) : room;
    // Without its LF in the bytes read, the line ends at the file's end, or it is
    // longer than any clone file's line.
    if (size > kMostCloneLineBytes || (lf == nullptr && at + size < segment.file_bytes)) {
      fail(number, TooLongText());
      return;
    }
    std::string_view line(line_start, size);
    const std::uint64_t start = at;
    // Steps over the LF. After an unended last line this lands beyond the file's end, which stops
    // the loop.
    at += size + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (number == 1) {
      const Words header(line, 1);
      if (!header.Numbers(1)) {
        fail(1, "the header is not one number");
        return;
      }
      shape.header = true;
      shape.epoch = -NumberOfWord(rule, header.text[0]);
      continue;
    }
    if ((number - 2) % 4 == 3 && !shape.forces) shape.forces = LineHasForces(rule, line);
    // The header has been dealt with, so number is at least 2 and the subtraction cannot wrap.
    // Numbers 2, 6 and 10 start records 0, 1 and 2.
    if ((number - 2) % 4 != 0) continue;
    std::string_view name;
    if (!RecordName(line, name)) {
      fail(number, "not four numbers and a record name");
      return;
    }
    shape.name_width = std::max(shape.name_width, name.size());
    const std::int64_t record = static_cast<std::int64_t>((number - 2) / 4);
    if (record == 0) {
      const Words numbers(line, 4);
      shape.record0 = true;
      for (int j = 0; j < 3; ++j) shape.head[j] = NumberOfWord(rule, numbers.text[j]);
    }
    // An empty list opens a chunk at once. That matches the streamed pass because a segment starts
    // on a cell boundary, so its first record cannot share a cell with a chunk of the segment
    // before.
    if (shape.chunks.empty() || start / kCloneChunkBytes > shape.chunks.back().offset / kCloneChunkBytes) {
      shape.chunks.push_back({start, record});
    }
  }
}

bool CombineCloneSegments(const std::vector<std::uint64_t>& lines, const std::vector<CloneSegmentShape>& shapes,
                          std::uint64_t file_bytes, CloneFileShape& shape, CloneReadFault& fault) {
  shape = CloneFileShape();
  const Real nan = std::numeric_limits<Real>::quiet_NaN();
  shape.size_flag = shape.scaled_diameter = shape.absolute_magnitude = nan;
  std::uint64_t total = 0;
  for (std::size_t s = 0; s < shapes.size(); ++s) {
    const CloneSegmentShape& part = shapes[s];
    // Segments come in file order, so the first failed one holds the file's first fault. Later
    // shapes are not looked at, and `shape` is then only partly filled.
    if (part.failed) {
      fault = part.fault;
      return false;
    }
    if (part.header) shape.epoch = part.epoch;
    if (part.record0) {
      shape.size_flag = part.head[0];
      shape.scaled_diameter = part.head[1];
      shape.absolute_magnitude = part.head[2];
    }
    shape.name_width = std::max(shape.name_width, part.name_width);
    shape.forces = shape.forces || part.forces;
    shape.chunks.insert(shape.chunks.end(), part.chunks.begin(), part.chunks.end());
    total += lines[s];
  }
  fault = CloneReadFault();
  // Must precede the tests below, where total - 1 would wrap for 0. The total includes the header:
  // 9 lines are 8 after it, so 2 records.
  if (total == 0) {
    fault.what = "it is empty";
    return false;
  }
  if ((total - 1) % 4 != 0) {
    fault.what = LinesNotInFours(static_cast<std::size_t>(total - 1));
    return false;
  }
  shape.records = static_cast<std::int64_t>((total - 1) / 4);
  shape.bytes = file_bytes;
  return true;
}

bool ParseCloneRecords(FiniteNumberRule rule, const CloneFileShape& shape, std::size_t c, std::string_view bytes,
                       const CloneRecordLayout& layout, char* records, CloneReadFault& fault) {
  // Moves from room for the whole file to the place of this chunk's first record. Chunks cover
  // separate records, so calls for different chunks write to different places.
  return ParseCloneChunk(rule, shape, c, bytes, layout,
                         records + static_cast<std::size_t>(shape.chunks[c].first_record) * layout.stride, fault);
}

bool ParseCloneChunk(FiniteNumberRule rule, const CloneFileShape& shape, std::size_t c, std::string_view bytes,
                     const CloneRecordLayout& layout, char* chunk_records, CloneReadFault& fault) {
  const std::int64_t first = shape.chunks[c].first_record;
  const std::int64_t count = shape.ChunkRecords(c);
  const bool last = c + 1 == shape.chunks.size();  // only the file's last line may lack its end
  std::size_t number = 2 + 4 * static_cast<std::size_t>(first);
  // For faults the first pass does not look for: value lines and deviation codes. Whatever
  // contradicts the first pass goes to `changed` instead.
  const auto fail = [&](std::size_t line, const char* what) {
    fault.line = line;
    fault.what = what;
    fault.changed = false;
    return false;
  };
  const auto changed = [&](std::size_t line) {
    fault.line = line;
    fault.what.clear();
    fault.changed = true;
    return false;
  };
  // Catches a chunk that came back shorter or longer before a record is written.
  if (bytes.size() != shape.ChunkBytes(c)) return changed(number);
  for (std::int64_t k = first; k < first + count; ++k) {
    char* record = chunk_records + static_cast<std::size_t>(k - first) * layout.stride;
    for (int at = 0; at < 4; ++at, ++number) {
      if (bytes.empty()) return changed(number);
      std::string_view line;
      const void* lf = std::memchr(bytes.data(), '\n', bytes.size());
      if (lf != nullptr) {
        const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(lf) - bytes.data());
        line = bytes.substr(0, end);
        bytes.remove_prefix(end + 1);
      } else if (last) {
        line = bytes;
        bytes = {};
      } else {
        return changed(number);
      }
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (at == 0) {
        // The first pass took this line: anything else now is another file.
        std::string_view name;
        // The first pass measured every name, so a wider one shows other bytes. The test also
        // keeps the name within the layout's width.
        if (!RecordName(line, name) || name.size() > shape.name_width) return changed(number);
        char* chars = record + layout.name;
        if (layout.name_as_bytes) {
          const std::size_t kept = std::min(name.size(), layout.name_width);
          std::memcpy(chars, name.data(), kept);
          // Fills the rest of the field, as the caller's memory may hold old bytes.
          std::memset(chars + kept, 0, layout.name_width - kept);
        }
        for (std::size_t j = 0; !layout.name_as_bytes && j < layout.name_width; ++j) {
          // Latin-1: each byte one character, so that every file name reads back.
          const std::uint32_t ch = j < name.size() ? static_cast<unsigned char>(name[j]) : 0;
          std::memcpy(chars + 4 * j, &ch, sizeof ch);
        }
        std::int32_t code = 0;
        // The name is stored by now, so after a fault the chunk's records are partly filled.
        if (!DeviationCode(name, code)) return fail(number, "no deviation code");
        // Copied bytewise because the layout's offsets need not be aligned for the type.
        std::memcpy(record + layout.code, &code, sizeof code);
        continue;
      }
      const ValueLine& shape_of_line = kValueLines[at - 1];
      const Words words(line, shape_of_line.words);
      // Also guarantees that every word indexed below exists.
      if (!words.Numbers(shape_of_line.words)) return fail(number, shape_of_line.what);
      for (int j = 0; j < kCloneValues; ++j) {
        const Parameter& p = kParameters[j];
        // clone_line counts a record's lines from 1, `at` from 0.
        if (p.clone_line == at + 1) {
          StoreReal(record + layout.value[j], NumberOfWord(rule, words.text[static_cast<std::size_t>(p.clone_word)]));
        }
      }
    }
  }
  // The size matched, yet bytes are left after the last record: there are more line ends than the
  // first pass saw.
  if (!bytes.empty()) return changed(number);
  return true;
}

std::string UnreadableCloneFileText(const std::string& path, const std::string& reason) {
  return UnreadableCloneFileTextNamed(QuotedCloneFileName(path), reason);
}

// Puts `shown` in as it is; quoting and making a path printable is done by QuotedCloneFileName in
// the form above.
std::string UnreadableCloneFileTextNamed(const std::string& shown, const std::string& reason) {
  return "cannot read clone file " + shown + ": " + reason;
}
