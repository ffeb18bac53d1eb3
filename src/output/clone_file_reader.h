// Reading a clone file back: every record's name, code and values, in two passes
// over the file's bytes, into records laid out as the caller says (a numpy
// structured array, or any array of records).
//
// The first pass (CloneFileSurvey) is fed the file's bytes in pieces of any size,
// in order, and cares not where one piece ends: it checks the header at once, the
// length of every line and every record's first line, and finds what the records
// need: their count, the widest name, and where each chunk of records begins. The
// second pass (ParseCloneRecords) reads the values of one such chunk from its
// bytes; chunks are independent of each other, so a caller may read them in any
// order (or at once, on threads of its own: each call touches only its chunk's
// records). Nothing here throws and nothing here starts a thread: a text that is
// not a clone file gives a CloneReadFault naming the line. The number words are
// read by the program's own rule for a finite number's text (ParseNumber, given
// by the caller: it belongs to the input side), and the forms the writer prints
// for values that are not finite ("INF", "-INF", "NAN") here.
//
// The layout a file must have, line by line (lines end with LF, a CR before it
// dropped; the last line needs no end; no line longer than kMostCloneLineBytes):
// a header holding one number, the epoch negated; then four lines per record:
// four numbers, a blank and the record name (the rest of the line; its last word
// is the deviation code); the three numbers e i w; the five numbers node 0 0 q
// Tp; the four numbers A1 A2 A3 0.111262. Which word holds which value is
// kParameters' (core/elements.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/elements.h"
#include "core/real.h"

// The rule by which the text of a finite number becomes a Real (ParseNumber).
using FiniteNumberRule = Real (*)(std::string_view text);

// The most bytes a line may hold, its LF not counted (a CR before it is). The
// writer's longest line is under 200 bytes; the bound makes a text without line
// ends (a device of zeros, a file of one endless line) fail within its first
// kilobyte, and bounds the width of a record's name.
inline constexpr std::size_t kMostCloneLineBytes = 1024;

// The file is cut into cells of this many bytes; a chunk of records, the second
// pass's unit of work, begins at the first record that begins in a cell after the
// cell of the chunk before (so a chunk's bytes are at most a cell and one record's
// four lines).
inline constexpr std::uint64_t kCloneChunkBytes = std::uint64_t{1} << 20;

// Why a text is not a clone file, or that the file changed between the passes.
struct CloneReadFault {
  std::size_t line = 0;  // the line at fault, from 1; 0 when the file as a whole is
  std::string what;      // "not the three numbers e, i, w", "it is empty", ...
  // The second pass met bytes other than those the first pass read (the file was
  // cut short or rewritten while it was read): `what` is then empty.
  bool changed = false;
  // "'PATH' is not a clone file: line 3: not the three numbers e, i, w",
  // "'PATH' is not a clone file: it is empty", or for a changed file
  // "'PATH' changed while it was read".
  std::string Text(const std::string& path) const;
  // The same with the file named as `shown` says ("'PATH'", "standard input").
  std::string TextNamed(const std::string& shown) const;
};

// How the texts name the clone file at `path`: "'PATH'", its bytes made printable.
std::string QuotedCloneFileName(const std::string& path);

// Where a chunk of records begins in the file: the byte offset of its first
// record's first line, and that record's index.
struct CloneChunk {
  std::uint64_t offset = 0;
  std::int64_t first_record = 0;
};

// What the first pass finds: enough to make room for the records and to read
// their chunks.
struct CloneFileShape {
  Real epoch = 0;              // the header's number, negated back
  std::int64_t records = 0;    // records in the file (0 for a header alone)
  std::size_t name_width = 1;  // the longest record name, in bytes; at least 1
  // Record 0's first three numbers: the size flag, the scaled diameter and the
  // absolute magnitude; NaN when the file has no record.
  Real size_flag = 0;
  Real scaled_diameter = 0;
  Real absolute_magnitude = 0;
  // Some record's A1, A2 or A3 reads as a number other than 0 (a word of its
  // line 4 that is a number, read by the rule: so, once the second pass has read
  // every record, exactly whether any of those values is not 0).
  bool forces = false;
  std::uint64_t bytes = 0;  // the bytes of the file
  // Every chunk in file order (none for a header alone): chunk c holds records
  // chunks[c].first_record up to the next chunk's first (or `records`), and the
  // bytes from chunks[c].offset up to the next chunk's offset (or `bytes`).
  std::vector<CloneChunk> chunks;
  // The records of chunk c, and its bytes.
  std::int64_t ChunkRecords(std::size_t c) const;
  std::uint64_t ChunkBytes(std::size_t c) const;
};

// Where the second pass puts record k: at records + k * stride, the name at byte
// `name` as name_width 4-byte characters (each one byte of the name, so Latin-1;
// a shorter one padded with 0), the code at `code` (a 32-bit integer), and the
// value of entry j of kParameters at value[j], in a 16-byte slot (the Real's 10
// bytes, then 6 bytes of 0). No other byte is touched. With name_as_bytes the
// name takes name_width bytes instead, each byte of the name as it is (a shorter
// one padded with 0).
struct CloneRecordLayout {
  std::size_t stride = 0;
  std::size_t name = 0;
  std::size_t name_width = 0;
  bool name_as_bytes = false;
  std::size_t code = 0;
  std::size_t value[kCloneValues] = {};
};

// The first pass: bytes fed in pieces are split into lines; the header, every
// line's length and every record's line 1 (its four numbers and its name) are
// checked as they come. Stops at the first fault.
class CloneFileSurvey {
 public:
  explicit CloneFileSurvey(FiniteNumberRule rule);
  // The next piece of the file; false once a fault is found (the rest need not
  // be fed).
  bool Feed(std::string_view bytes);
  // After the last piece: true with the shape, or false with the fault.
  bool Finish(CloneFileShape& shape, CloneReadFault& fault);

 private:
  void EndLine(std::string_view line, std::uint64_t start);
  bool Line(std::string_view line, std::size_t number, std::uint64_t start);
  bool Fail(std::size_t line, std::string what);

  FiniteNumberRule rule_;
  CloneFileShape shape_;
  std::string partial_;             // the start of a line whose end has not come yet
  std::uint64_t partial_start_ = 0;  // where it begins in the file
  std::uint64_t fed_ = 0;           // bytes fed so far
  std::size_t lines_ = 0;
  std::size_t after_header_ = 0;  // lines after the header
  bool failed_ = false;
  CloneReadFault fault_;
};

// The first pass in segments, for a file that can be read more than once (a
// regular file) by a caller that reads and surveys its segments in any order (at
// once, on threads of its own: run/clone_file_load.h): the same shape, and the
// same fault, as CloneFileSurvey fed the whole file. A segment is the lines that
// begin in bytes [begin, end) of the file, begin a multiple of kCloneSegmentBytes
// (a multiple of the chunks' cells, so that a segment's chunks are its own).
inline constexpr std::uint64_t kCloneSegmentBytes = 2 * kCloneChunkBytes;

// A segment's bytes as the caller read them: the file's bytes from
// CloneSegmentFrom(begin) to CloneSegmentTo(end, file_bytes), that is the byte
// before the segment (none for the first), the segment, and the kMostCloneLineBytes
// + 1 bytes after it that its last line may need (fewer at the file's end).
struct CloneSegment {
  std::string_view bytes;
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::uint64_t file_bytes = 0;
};
inline std::uint64_t CloneSegmentFrom(std::uint64_t begin) { return begin > 0 ? begin - 1 : 0; }
inline std::uint64_t CloneSegmentTo(std::uint64_t end, std::uint64_t file_bytes) {
  return end + kMostCloneLineBytes + 1 < file_bytes ? end + kMostCloneLineBytes + 1 : file_bytes;
}

// Step 1: how many lines begin in the segment.
std::uint64_t CountCloneSegmentLines(const CloneSegment& segment);

// Step 2, given the number (from 1) of the segment's first line: the segment's
// share of the shape, up to its first fault (the header, a line too long, a
// record's first line).
struct CloneSegmentShape {
  bool failed = false;
  CloneReadFault fault;
  std::size_t name_width = 1;
  std::vector<CloneChunk> chunks;  // the chunks that begin in the segment
  bool header = false;             // the header is in the segment: epoch holds it
  bool record0 = false;            // record 0 begins in the segment: head holds its three numbers
  Real epoch = 0;
  Real head[3] = {};
  bool forces = false;             // as CloneFileShape's, for the records whose line 4 is in the segment
};
void SurveyCloneSegment(FiniteNumberRule rule, const CloneSegment& segment, std::uint64_t first_line,
                        CloneSegmentShape& shape);

// Step 3: the whole file's shape, or its first fault, from every segment's count
// and shape in file order. Only the shapes up to the first segment with a fault
// are read (the others may be left empty).
bool CombineCloneSegments(const std::vector<std::uint64_t>& lines, const std::vector<CloneSegmentShape>& shapes,
                          std::uint64_t file_bytes, CloneFileShape& shape, CloneReadFault& fault);

// The second pass over chunk c of `shape` (a shape the first pass gave): `bytes`
// must be exactly the chunk's bytes. Fills the chunk's records of `records`
// (room for shape.records records, laid out as `layout` says, its name_width at
// least shape.name_width) and returns true, or returns false with the first fault
// of the chunk: a line of values that is not one, a deviation code that is not
// one, or (changed) bytes that are not what the first pass read.
bool ParseCloneRecords(FiniteNumberRule rule, const CloneFileShape& shape, std::size_t c, std::string_view bytes,
                       const CloneRecordLayout& layout, char* records, CloneReadFault& fault);
// The same into room for the chunk's records alone: its first record at
// chunk_records, the others after it (room for shape.ChunkRecords(c) records).
bool ParseCloneChunk(FiniteNumberRule rule, const CloneFileShape& shape, std::size_t c, std::string_view bytes,
                     const CloneRecordLayout& layout, char* chunk_records, CloneReadFault& fault);

// "cannot read clone file 'PATH': REASON"; with the file named as `shown` says
// ("cannot read clone file standard input: REASON").
std::string UnreadableCloneFileText(const std::string& path, const std::string& reason);
std::string UnreadableCloneFileTextNamed(const std::string& shown, const std::string& reason);
