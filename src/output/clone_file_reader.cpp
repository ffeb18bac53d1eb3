#include "output/clone_file_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "core/real_slot.h"

namespace {

// The forms the writer prints for values that are not finite (NonFiniteText).
bool IsNonFiniteWord(std::string_view word) {
  return word == "INF" || word == "-INF" || word == "NAN" || word == "-NAN";
}

Real NonFiniteValue(std::string_view word) {
  if (word == "INF") return std::numeric_limits<Real>::infinity();
  if (word == "-INF") return -std::numeric_limits<Real>::infinity();
  return std::numeric_limits<Real>::quiet_NaN();
}

// A word that is a number of a clone file: a plain or masked form (digits, a
// point, a sign, an exponent) or an infinity or NaN.
bool IsNumberWord(std::string_view word) {
  if (IsNonFiniteWord(word)) return true;
  bool digit = false;
  for (const char c : word) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c != '.' && c != '-' && c != '+' && c != 'E') {
      return false;
    }
  }
  return digit;
}

// Up to kMost blank-separated words of a line, with where each ends.
struct Words {
  static constexpr std::size_t kMost = 6;
  std::string_view text[kMost];
  std::size_t end[kMost] = {};
  std::size_t count = 0;
  bool more = false;  // a word beyond the ones asked for
  Words(std::string_view line, std::size_t most) {
    std::size_t k = 0;
    for (;;) {
      while (k < line.size() && line[k] == ' ') ++k;
      if (k == line.size()) break;
      if (count == most) {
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
  bool ok = words.count == 4 && words.end[3] + 2 < line.size() && line[words.end[3]] == ' ' &&
            line[words.end[3] + 1] == ' ';
  for (std::size_t j = 0; ok && j < 4; ++j) ok = IsNumberWord(words.text[j]);
  if (ok) name = line.substr(words.end[3] + 2);
  return ok;
}

// The deviation code: the last word of the record name, decimal digits after an
// optional minus sign, within the 32-bit range.
bool DeviationCode(std::string_view name, std::int32_t& code) {
  std::size_t end = name.size();
  while (end > 0 && name[end - 1] == ' ') --end;
  std::size_t start = end;
  while (start > 0 && name[start - 1] != ' ') --start;
  const std::string_view digits = name.substr(start, end - start);
  const bool negative = !digits.empty() && digits[0] == '-';
  if (digits.size() == (negative ? 1u : 0u) || digits.size() > 11) return false;
  std::int64_t value = 0;
  for (std::size_t j = negative ? 1 : 0; j < digits.size(); ++j) {
    if (digits[j] < '0' || digits[j] > '9') return false;
    value = value * 10 + (digits[j] - '0');
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return false;
  code = static_cast<std::int32_t>(value);
  return true;
}

// A record's lines 2 to 4: how many numbers each holds, and the fault's words.
struct ValueLine {
  std::size_t words;
  const char* what;
};
constexpr ValueLine kValueLines[3] = {
    {3, "not the three numbers e, i, w"},              // line 2
    {5, "not the five numbers node, 0, 0, q, Tp"},     // line 3
    {4, "not the four numbers A1, A2, A3, 0.111262"},  // line 4
};

// Every value the table puts on lines 2 to 4 has a word there.
constexpr bool EveryValueHasItsWord() {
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

std::string LinesNotInFours(std::size_t after_header) {
  return std::to_string(after_header) + " lines after the header, not four for each record";
}

}  // namespace

std::string CloneReadFault::Text(const std::string& path) const {
  std::string text = "'" + path + "' is not a clone file: ";
  if (line != 0) text += "line " + std::to_string(line) + ": ";
  return text + what;
}

bool CloneLineReader::Feed(std::string_view bytes) {
  while (!failed_ && !bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    if (end == std::string_view::npos) {
      partial_.append(bytes);  // a line in progress is never empty
      break;
    }
    std::string_view line = bytes.substr(0, end);
    if (!partial_.empty()) {
      partial_.append(line);
      line = partial_;
    }
    bytes.remove_prefix(end + 1);
    EndLine(line);
    partial_.clear();
  }
  return !failed_;
}

bool CloneLineReader::FinishLines() {
  if (!failed_ && !partial_.empty()) {
    EndLine(partial_);
    partial_.clear();
  }
  return !failed_;
}

void CloneLineReader::EndLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!Line(line, ++lines_)) failed_ = true;
}

bool CloneLineReader::Fail(std::size_t line, std::string what) {
  fault_.line = line;
  fault_.what = std::move(what);
  failed_ = true;
  return false;
}

Real CloneLineReader::Number(std::string_view word) const {
  return IsNonFiniteWord(word) ? NonFiniteValue(word) : rule_(word);
}

bool CloneFileSurvey::Line(std::string_view line, std::size_t number) {
  if (number == 1) {
    const Words header(line, 1);
    if (!header.Numbers(1)) return Fail(1, "the header is not one number");
    shape_.epoch = -Number(header.text[0]);
    return true;
  }
  if (after_header_ % 4 == 0) {
    std::string_view name;
    if (!RecordName(line, name)) return Fail(number, "not four numbers and a record name");
    shape_.name_width = std::max(shape_.name_width, name.size());
  }
  ++after_header_;
  return true;
}

bool CloneFileSurvey::Finish(CloneFileShape& shape, CloneReadFault& fault) {
  if (FinishLines()) {
    if (lines() == 0) {
      Fail(0, "it is empty");
    } else if (after_header_ % 4 != 0) {
      Fail(0, LinesNotInFours(after_header_));
    }
  }
  if (failed()) {
    fault = fault_;
    return false;
  }
  shape = shape_;
  shape.records = static_cast<std::int64_t>(after_header_ / 4);
  return true;
}

CloneRecordParser::CloneRecordParser(FiniteNumberRule rule, const CloneRecordLayout& layout, char* records,
                                     std::int64_t room)
    : CloneLineReader(rule), layout_(layout), records_base_(records), room_(room) {
  const Real nan = std::numeric_limits<Real>::quiet_NaN();
  head_[0] = head_[1] = head_[2] = nan;
}

bool CloneRecordParser::Line(std::string_view line, std::size_t number) {
  if (number == 1) return true;  // the header: the survey has read it
  const std::size_t at = (number - 2) % 4;
  if (at == 0) {
    if (records_ >= room_) return Fail(number, "more records than there is room for");
    record_ = records_base_ + static_cast<std::size_t>(records_) * layout_.stride;
    ++records_;
    std::string_view name;
    if (!RecordName(line, name)) return Fail(number, "not four numbers and a record name");
    if (records_ == 1) {
      const Words numbers(line, 4);
      for (int j = 0; j < 3; ++j) head_[j] = Number(numbers.text[j]);
    }
    char* chars = record_ + layout_.name;
    for (std::size_t j = 0; j < layout_.name_width; ++j) {
      // Latin-1: each byte one character, so that every file name reads back.
      const std::uint32_t c = j < name.size() ? static_cast<unsigned char>(name[j]) : 0;
      std::memcpy(chars + 4 * j, &c, sizeof c);
    }
    std::int32_t code = 0;
    if (!DeviationCode(name, code)) return Fail(number, "no deviation code");
    std::memcpy(record_ + layout_.code, &code, sizeof code);
    return true;
  }
  const int record_line = static_cast<int>(at) + 1;
  const ValueLine& shape = kValueLines[at - 1];
  const Words words(line, shape.words);
  if (!words.Numbers(shape.words)) return Fail(number, shape.what);
  for (int k = 0; k < kCloneValues; ++k) {
    const Parameter& p = kParameters[k];
    if (p.clone_line == record_line) {
      StoreReal(record_ + layout_.value[k], Number(words.text[static_cast<std::size_t>(p.clone_word)]));
    }
  }
  return true;
}

bool CloneRecordParser::Finish(CloneReadFault& fault) {
  // Only bytes other than the survey's can end inside a record.
  if (FinishLines() && lines() > 0 && (lines() - 1) % 4 != 0) Fail(0, LinesNotInFours(lines() - 1));
  if (failed()) {
    fault = fault_;
    return false;
  }
  return true;
}

bool ReadCloneFileBytes(const std::string& path, std::string& bytes, std::string& reason) {
  bytes.clear();
  const auto fail = [&reason](int error) {
    reason = std::strerror(error);
    return false;
  };
  if (path.empty() || path.find('\0') != std::string::npos) return fail(ENOENT);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return fail(errno);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return fail(error);
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return fail(EISDIR);
  }
  if (S_ISREG(st.st_mode) && st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
  char block[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      ::close(fd);
      return fail(error);
    }
    if (got == 0) break;
    bytes.append(block, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return true;
}

std::string UnreadableCloneFileText(const std::string& path, const std::string& reason) {
  return "cannot read clone file '" + path + "': " + reason;
}
