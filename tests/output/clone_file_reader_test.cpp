// The clone-file reader against the writer: every field of every record the
// writer puts in a file reads back as the program's number rules read the text
// the writer made of it (ParseNumber of the masked or plain form, the
// non-finite forms as infinities and NaN), in the slot the caller's layout
// gives, whatever pieces the bytes come in. And the faults, each naming its line.
#include "output/clone_file_reader.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/real_slot.h"
#include "input/input_file.h"
#include "input/number_parse.h"
#include "output/clone_file.h"
#include "output/picture_format.h"
#include "output/plain_number.h"
#include "support/transcript_console.h"
#include "support/file_text.h"
#include "support/record_references.h"
#include "support/temp_workdir.h"
#include "stats/cholesky.h"
#include "stats/invert.h"
#include "stats/normal.h"
#include "stats/record_step.h"
#include "stats/uniform.h"
#include "support/real_bits.h"

namespace {

// One record as the writer was given it.
struct Written {
  std::string name;          // the record name, as the file must hold it
  std::int32_t code = 0;
  Real value[kCloneValues];  // by entry of kParameters
};

// A clone file made by the writer, with what it was given.
struct WrittenFile {
  std::string text;
  NominalElements nominal;
  std::vector<Written> records;
};

// The file's text of the writer for records with the given values and codes,
// numbered from `first` (CloneRecordText, as the clone file's writers use it).
void WriteRecords(WrittenFile& file, const std::string& clone_file_name, int n, std::int64_t first,
                  const std::vector<std::vector<Real>>& sums, const std::vector<std::int32_t>& codes) {
  const CloneRecordText text(clone_file_name, file.nominal, n);
  std::vector<char> buffer(CloneRecordText::kRecordRoom);
  file.text.assign(buffer.data(), text.Header(buffer.data()));
  CloneRecordText::Index index(first);
  for (std::size_t k = 0; k < sums.size(); ++k) {
    file.text.append(buffer.data(), text.Record(buffer.data(), index, codes[k], sums[k].data()));
    Written w;
    w.name = clone_file_name.substr(0, 3) + std::to_string(first + static_cast<std::int64_t>(k)) + "      " +
             SixDigitCode(codes[k]);
    w.code = codes[k];
    for (int j = 0; j < kCloneValues; ++j) {
      const int row = VariedRowOf(kParameters[j], n);
      w.value[j] = row >= 0 ? sums[k][static_cast<std::size_t>(row)] : file.nominal.*kParameters[j].value;
    }
    file.records.push_back(w);
    index.Increment();
  }
}

// Records 0..count of a sample as a run draws them.
WrittenFile SampleFile(const char* sample, const std::string& clone_file_name, int count) {
  TempWorkdir work;
  TranscriptConsole console;
  InputData data;
  std::string error;
  EXPECT_TRUE(ReadInputFile(std::string(ORBCLONE_SOURCE_DIR "/samples/") + sample, kScratchFileName, console, data,
                            error))
      << error;
  const int n = data.parameter_count;
  std::int32_t status = 0;
  InvertMatrix(n, data.inverse_covariance, status);
  Matrix factor(n);
  CholDec(n, data.covariance, factor, status);
  EXPECT_EQ(status, 0);
  FixedClock clock({7, 13, 42, 517});
  UniformGenerator uniform(clock);
  NormalDeviate normal(uniform);
  DrawnStep step(n, factor, data.inverse_covariance, normal);
  Real base[kMaxVariedParameters];
  NominalInCovarianceOrder(data.nominal, n, base);
  std::vector<std::vector<Real>> sums;
  std::vector<std::int32_t> codes;
  Vector d(n);
  for (int k = 0; k <= count; ++k) {
    std::int32_t code = 0;
    step.Run(k, d, code);
    std::vector<Real> s(kMaxVariedParameters, 0);
    for (int r = 0; r < n; ++r) s[static_cast<std::size_t>(r)] = base[r] + d(r + 1);
    sums.push_back(s);
    codes.push_back(code);
  }
  WrittenFile file;
  file.nominal = data.nominal;
  WriteRecords(file, clone_file_name, n, 0, sums, codes);
  return file;
}

// The program's number rule on one word of a clone file: ParseNumber, and the
// non-finite forms as infinities and NaN.
Real ValueOfText(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  while (!text.empty() && text.front() == ' ') text.erase(0, 1);
  if (text == "INF") return std::numeric_limits<Real>::infinity();
  if (text == "-INF") return -std::numeric_limits<Real>::infinity();
  if (text == "NAN" || text == "-NAN") return std::numeric_limits<Real>::quiet_NaN();
  return ParseNumber(text);
}

// The value the reader must give for x: the rule on the text the writer makes of
// x on its line (masked on lines 2 and 3, plain on line 4).
Real ReadBackOf(const Parameter& p, Real x) {
  return ValueOfText(p.clone_line == 4 ? PlainNumberText(x) : PictureFormat(kCloneFileMask, {x}));
}

// A layout that is not numpy's: odd offsets and an odd stride, so that a reader
// that assumed a layout, or wrote beyond its fields, would show it.
CloneRecordLayout OddLayout(std::size_t name_width) {
  CloneRecordLayout layout;
  layout.name = 3;
  layout.name_width = name_width;
  layout.code = layout.name + 4 * name_width + 1;
  for (int j = 0; j < kCloneValues; ++j) layout.value[j] = layout.code + 4 + 3 + 17 * static_cast<std::size_t>(j);
  layout.stride = layout.value[kCloneValues - 1] + 16 + 5;
  return layout;
}

constexpr unsigned char kUntouched = 0xA5;

struct ReadFile {
  CloneFileShape shape;
  std::vector<char> records;
  CloneRecordLayout layout;
  Real head[3];
};

// The second pass over every chunk of `shape`, in file order or backwards (the
// chunks are independent of each other); the fault of the lowest chunk that has one.
bool ParseChunks(const std::string& text, const CloneFileShape& shape, const CloneRecordLayout& layout,
                 char* records, bool backwards, CloneReadFault& fault) {
  bool ok = true;
  const std::size_t chunks = shape.chunks.size();
  for (std::size_t k = 0; k < chunks; ++k) {
    const std::size_t c = backwards ? chunks - 1 - k : k;
    CloneReadFault chunk_fault;
    if (!ParseCloneRecords(ParseNumber, shape, c, std::string_view(text).substr(shape.chunks[c].offset, shape.ChunkBytes(c)),
                           layout, records, chunk_fault)) {
      if (ok || backwards) fault = chunk_fault;
      ok = false;
      if (!backwards) break;
    }
  }
  return ok;
}

// Both passes over `text`, the first fed in pieces of `piece` bytes (0: all at
// once), the second over the chunks in file order or backwards.
ReadFile Read(const std::string& text, std::size_t piece, bool backwards = false) {
  ReadFile out;
  CloneReadFault fault;
  CloneFileSurvey survey(ParseNumber);
  const std::size_t step = piece == 0 ? text.size() + 1 : piece;
  for (std::size_t at = 0; at < text.size(); at += step) {
    EXPECT_TRUE(survey.Feed(std::string_view(text).substr(at, step)));
  }
  EXPECT_TRUE(survey.Finish(out.shape, fault)) << fault.Text("x");
  out.layout = OddLayout(out.shape.name_width);
  out.records.assign(out.layout.stride * static_cast<std::size_t>(out.shape.records), static_cast<char>(kUntouched));
  EXPECT_TRUE(ParseChunks(text, out.shape, out.layout, out.records.data(), backwards, fault)) << fault.Text("x");
  out.head[0] = out.shape.size_flag;
  out.head[1] = out.shape.scaled_diameter;
  out.head[2] = out.shape.absolute_magnitude;
  return out;
}

bool SameValue(Real a, Real b) { return (std::isnan(a) && std::isnan(b)) || SameBits(a, b); }

// Every field of every record, and every byte the fields leave alone.
void ExpectRecords(const WrittenFile& file, const ReadFile& read) {
  ASSERT_EQ(read.shape.records, static_cast<std::int64_t>(file.records.size()));
  EXPECT_TRUE(SameValue(read.shape.epoch, -ValueOfText(PlainNumberText(-file.nominal.epoch))));
  std::size_t widest = 1;
  for (const Written& w : file.records) widest = std::max(widest, w.name.size());
  EXPECT_EQ(read.shape.name_width, widest);
  EXPECT_TRUE(SameValue(read.head[0], ValueOfText(PlainNumberText(file.nominal.size_flag))));
  EXPECT_TRUE(SameValue(read.head[1], ValueOfText(PlainNumberText(file.nominal.scaled_diameter))));
  EXPECT_TRUE(SameValue(read.head[2], ValueOfText(PlainNumberText(file.nominal.absolute_magnitude))));
  std::vector<bool> field(read.layout.stride, false);
  for (std::size_t b = 0; b < 4 * read.layout.name_width; ++b) field[read.layout.name + b] = true;
  for (std::size_t b = 0; b < 4; ++b) field[read.layout.code + b] = true;
  for (int j = 0; j < kCloneValues; ++j) {
    for (std::size_t b = 0; b < kRealSlotBytes; ++b) field[read.layout.value[j] + b] = true;
  }
  for (std::size_t k = 0; k < file.records.size(); ++k) {
    SCOPED_TRACE(::testing::Message() << "record " << k);
    const Written& w = file.records[k];
    const char* record = read.records.data() + k * read.layout.stride;
    std::string name;
    for (std::size_t j = 0; j < read.layout.name_width; ++j) {
      std::uint32_t c = 0;
      std::memcpy(&c, record + read.layout.name + 4 * j, 4);
      if (j < w.name.size()) {
        EXPECT_EQ(c, static_cast<unsigned char>(w.name[j])) << j;
      } else {
        EXPECT_EQ(c, 0u) << j;
      }
    }
    std::int32_t code = 0;
    std::memcpy(&code, record + read.layout.code, 4);
    EXPECT_EQ(code, w.code);
    for (int j = 0; j < kCloneValues; ++j) {
      const Parameter& p = kParameters[j];
      const char* slot = record + read.layout.value[j];
      EXPECT_TRUE(SameValue(LoadReal(slot), ReadBackOf(p, w.value[j]))) << p.name;
      for (std::size_t b = kRealBytes; b < kRealSlotBytes; ++b) EXPECT_EQ(slot[b], 0) << p.name << " padding";
    }
    for (std::size_t b = 0; b < read.layout.stride; ++b) {
      if (!field[b]) {
        EXPECT_EQ(static_cast<unsigned char>(record[b]), kUntouched) << "byte " << b;
      }
    }
  }
}

// The four samples (n = 6 to 9), 40 clones each: the reader gives what the
// writer wrote, to the file's digits, whatever pieces the bytes come in.
TEST(CloneFileReader, ReadsBackEveryFieldTheWriterWrote) {
  for (const char* sample : {"eros_6.txt", "apophis_7.txt", "halley_8.txt", "67p_9.txt"}) {
    SCOPED_TRACE(sample);
    const WrittenFile file = SampleFile(sample, "clones.KRT", 40);
    const ReadFile whole = Read(file.text, 0);
    ExpectRecords(file, whole);
    // The values are the written ones within the file's digits: masked, 18
    // significant digits, the last sometimes one unit from the exactly rounded
    // one (1.5 units); plain, 15 rounded by the 16th alone (0.6 of a unit, ties
    // to odd); and the binary rounding of the reading.
    for (std::size_t k = 0; k < file.records.size(); ++k) {
      for (int j = 0; j < kCloneValues; ++j) {
        const Real x = file.records[k].value[j];
        const Real v = LoadReal(whole.records.data() + k * whole.layout.stride + whole.layout.value[j]);
        const Real digits = kParameters[j].clone_line == 4 ? Real(6.02e-15) : Real(1.51e-17);
        EXPECT_LE(std::fabs(v - x), digits * std::fabs(x)) << kParameters[j].name << " record " << k;
      }
    }

    // Fed one byte at a time, and in pieces that end anywhere in a line or its
    // CR LF: the same bytes.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4093}}) {
      const ReadFile pieces = Read(file.text, piece);
      EXPECT_EQ(pieces.records, whole.records) << "pieces of " << piece;
      EXPECT_TRUE(SameBits(pieces.shape.epoch, whole.shape.epoch));
      EXPECT_EQ(pieces.shape.bytes, file.text.size());
    }
  }
}

// What the writer prints at the edges: infinities, a NaN, signed zeros, the
// largest and smallest Reals (whose texts read back by the number rules, not as
// the Reals: the largest one's 18 digits lie beyond the range), a value whose
// rounding carries into the exponent; codes of every width and sign; indexes
// near the largest count; a name of two characters.
TEST(CloneFileReader, ReadsTheEdgesTheWriterCanPrint) {
  const Real inf = std::numeric_limits<Real>::infinity();
  const Real nan = std::numeric_limits<Real>::quiet_NaN();
  const std::vector<Real> edges = {inf,      -inf,           nan,   -0.0L, 0.0L, LDBL_MAX, -LDBL_MAX,
                                   LDBL_MIN, LDBL_TRUE_MIN,  -1e-4940L,     9.9999999999999999999e99L,
                                   1.2345678901234567890123e-300L, -2451000.5L};
  const std::vector<std::int32_t> codes = {9900, 0, 999999, 1234567, -1, INT32_MIN, INT32_MAX};
  std::vector<std::vector<Real>> sums;
  for (std::size_t k = 0; k < edges.size() + 4; ++k) {
    std::vector<Real> s(kMaxVariedParameters);
    for (std::size_t r = 0; r < s.size(); ++r) s[r] = edges[(k + 3 * r) % edges.size()];
    sums.push_back(s);
  }
  std::vector<std::int32_t> record_codes;
  for (std::size_t k = 0; k < sums.size(); ++k) record_codes.push_back(codes[k % codes.size()]);
  for (const int n : {6, 9}) {
    SCOPED_TRACE(::testing::Message() << "n = " << n);
    WrittenFile file;
    file.nominal.epoch = -inf;
    file.nominal.size_flag = 10;
    file.nominal.scaled_diameter = -LDBL_MAX;
    file.nominal.absolute_magnitude = nan;
    file.nominal.a1 = -0.0L;
    file.nominal.a2 = LDBL_TRUE_MIN;
    file.nominal.a3 = inf;
    WriteRecords(file, "ab.KRT", n, 2147483646 - 9, sums, record_codes);
    const ReadFile read = Read(file.text, 0);
    ExpectRecords(file, read);
    EXPECT_EQ(read.shape.epoch, -inf);  // the header holds INF, the epoch negated
    EXPECT_TRUE(std::isnan(read.head[2]));
  }
}

// A text that is not a clone file: the fault and its line, found by the pass
// that reads that line; the same whether fed at once or byte by byte. Guards a
// reading past a short file, a misplaced line, a record taken from the wrong
// lines, a code that does not fit, and a line without end taken whole (a device
// of zeros would be read to the end of the disk before its first line ends).
TEST(CloneFileReader, FaultsNameTheirLine) {
  const std::string good[] = {"-1 ", " 0  0  20  0  x.K0      009900", " 1  2  3 ", " 4  0  0  5  6 ",
                              " 0  0  0  .111262 "};
  const auto file = [&](int replaced, const std::string& line) {
    std::string text;
    for (int k = 0; k < 5; ++k) text += (k == replaced ? line : good[k]) + "\r\n";
    return text;
  };
  const std::string too_long = "more than 1024 bytes (no line of a clone file is that long)";
  struct Case {
    std::string text;
    std::string fault;
  };
  const Case cases[] = {
      {"", "it is empty"},
      {"-1 -2 \r\n", "line 1: the header is not one number"},
      {"\n", "line 1: the header is not one number"},
      {"-2453311.5 \r\n 0  0  20  0  x.K0      009900\r\n", "1 lines after the header, not four for each record"},
      {file(1, " 0  0  20  x.K0      009900"), "line 2: not four numbers and a record name"},
      {file(1, " 0  0  20  0 "), "line 2: not four numbers and a record name"},
      {file(1, " 0  0  20  0  x.K0      00a900"), "line 2: no deviation code"},
      {file(1, " 0  0  20  0  x.K0      -2147483649"), "line 2: no deviation code"},
      {file(1, " 0  0  20  0  x.K0      123456789012"), "line 2: no deviation code"},
      {file(2, " 1  2 "), "line 3: not the three numbers e, i, w"},
      {file(2, " 1  2  3  4 "), "line 3: not the three numbers e, i, w"},
      {file(3, " 4  0  0  5 "), "line 4: not the five numbers node, 0, 0, q, Tp"},
      {file(3, " 4  0  0  5  x "), "line 4: not the five numbers node, 0, 0, q, Tp"},
      {file(4, " 0  0  .111262 "), "line 5: not the four numbers A1, A2, A3, 0.111262"},
      // The bound on a line: 1024 bytes before the LF, a CR among them, pass; one
      // more fails, whether its LF comes or not, and so do NUL bytes and CR-only
      // line ends.
      {file(3, " 4  0  0  5 " + std::string(1023 - 12, ' ')), "line 4: not the five numbers node, 0, 0, q, Tp"},
      {file(3, " 4  0  0  5  6 " + std::string(1024 - 15, ' ')), "line 4: " + too_long},
      {"-1 " + std::string(1022, ' '), "line 1: " + too_long},
      {std::string(5000, '\0'), "line 1: " + too_long},
      {"-1 \r 0  0  20  0  x.K0      009900\r" + std::string(1000, ' '), "line 1: " + too_long},
  };
  for (const Case& c : cases) {
    for (const std::size_t piece : {c.text.size() + 1, std::size_t{1}}) {
      SCOPED_TRACE(::testing::Message() << c.fault << ", pieces of " << piece);
      CloneReadFault fault;
      CloneFileShape shape;
      CloneFileSurvey survey(ParseNumber);
      for (std::size_t at = 0; at < c.text.size(); at += piece) survey.Feed(std::string_view(c.text).substr(at, piece));
      bool ok = survey.Finish(shape, fault);
      if (ok) {
        const CloneRecordLayout layout = OddLayout(shape.name_width);
        std::vector<char> records(layout.stride * static_cast<std::size_t>(shape.records));
        ok = ParseChunks(c.text, shape, layout, records.data(), false, fault);
      }
      EXPECT_FALSE(ok);
      EXPECT_FALSE(fault.changed);
      EXPECT_EQ(fault.Text("f.KRT"), "'f.KRT' is not a clone file: " + c.fault);
    }
  }
  // A line too long fails as soon as its bytes are fed, before any line end.
  CloneFileSurvey survey(ParseNumber);
  EXPECT_TRUE(survey.Feed(std::string(1024, '\0')));
  EXPECT_FALSE(survey.Feed(std::string(1, '\0')));
}

// The chunks of a file of many records: the first at record 0, each next one at
// the first record that begins in a later cell of kCloneChunkBytes (so a chunk
// holds at most a cell and a record), together every record and every byte after
// the header.
TEST(CloneFileReader, ChunksCoverTheRecordsAndTheirBytes) {
  std::string record = " 0  0  20  0  x.K0      009900\r\n 1  2  3 \r\n 4  0  0  5  6 \r\n 0  0  0  .111262 \r\n";
  const std::string header = "-1 \r\n";
  std::string text = header;
  const std::int64_t count = 3 * static_cast<std::int64_t>(kCloneChunkBytes / record.size()) + 17;
  for (std::int64_t k = 0; k < count; ++k) text += record;
  CloneFileSurvey survey(ParseNumber);
  for (std::size_t at = 0; at < text.size(); at += 100003) survey.Feed(std::string_view(text).substr(at, 100003));
  CloneFileShape shape;
  CloneReadFault fault;
  ASSERT_TRUE(survey.Finish(shape, fault));
  ASSERT_EQ(shape.records, count);
  ASSERT_EQ(shape.chunks.size(), 4u);  // cells 0 to 3 each hold the start of a record
  std::int64_t records = 0;
  std::uint64_t bytes = header.size();
  const auto cell = [](std::uint64_t offset) { return offset / kCloneChunkBytes; };
  for (std::size_t c = 0; c < shape.chunks.size(); ++c) {
    const CloneChunk& chunk = shape.chunks[c];
    EXPECT_EQ(chunk.first_record, records);
    EXPECT_EQ(chunk.offset, bytes);
    EXPECT_EQ(chunk.offset, header.size() + static_cast<std::uint64_t>(chunk.first_record) * record.size());
    if (c > 0) {
      EXPECT_GT(cell(chunk.offset), cell(shape.chunks[c - 1].offset));
      EXPECT_LT(cell(chunk.offset - record.size()), cell(chunk.offset)) << "not the first record of its cell";
    }
    EXPECT_EQ(shape.ChunkBytes(c), static_cast<std::uint64_t>(shape.ChunkRecords(c)) * record.size());
    EXPECT_LE(shape.ChunkBytes(c), kCloneChunkBytes + record.size());
    records += shape.ChunkRecords(c);
    bytes += shape.ChunkBytes(c);
  }
  EXPECT_EQ(records, count);
  EXPECT_EQ(bytes, text.size());
  // A header alone has no chunk.
  CloneFileSurvey alone(ParseNumber);
  alone.Feed("-1 \r\n");
  ASSERT_TRUE(alone.Finish(shape, fault));
  EXPECT_TRUE(shape.chunks.empty());
  EXPECT_TRUE(std::isnan(shape.absolute_magnitude));
}

// The first pass in segments (counted, then surveyed, in any order) against the
// survey fed the whole text: the same shape and the same fault, for files of
// several segments with faults at and across the segments' edges. Guards a line
// counted twice or not at all at an edge, a fault of a later segment named first,
// a line that crosses an edge taken as two, and a chunk that a segment misses.
TEST(CloneFileReader, TheSegmentsGiveTheSurveysShapeAndFault) {
  // Records whose names grow, so that the widest comes late.
  std::string good = "-2453311.5 \r\n";
  for (int k = 0; good.size() < 3 * kCloneSegmentBytes + 12345; ++k) {
    good += " 0  0  20  0  x.K" + std::to_string(k) + "      009900\r\n 1.5  2  3 \r\n 4  0  0  5  6 \r\n"
            " 0  0  0  .111262 \r\n";
  }
  // The line that begins at or after `offset`: [start, end) of its bytes, LF excluded.
  const auto line_at = [&](std::uint64_t offset) {
    std::size_t start = good.find('\n', offset) + 1;
    while ((good.compare(start, 3, " 1.") != 0)) start = good.find('\n', start) + 1;  // a line 3 of a record
    return start;
  };
  const std::size_t edge = static_cast<std::size_t>(kCloneSegmentBytes);
  const auto replace_in = [](std::string text, std::size_t start, const std::string& line) {
    const std::size_t end = text.find('\n', start);
    return text.replace(start, end - start, line);
  };
  const auto replaced = [&](std::size_t start, const std::string& line) { return replace_in(good, start, line); };
  struct Case {
    const char* what;
    std::string text;
    const char* fault;  // what the survey says of it (nullptr: a clone file)
  };
  std::vector<Case> cases = {
      {"good", good, nullptr},
      {"good, no line end at the end", good.substr(0, good.size() - 2), nullptr},
      {"good, CR alone at the end", good.substr(0, good.size() - 1), nullptr},
      {"a bad header", "x" + good.substr(1), "line 1: the header"},
      {"a line of values across the first edge, too long",
       replaced(line_at(edge - 300), " 1.5  2  3 " + std::string(2000, ' ')), "more than 1024 bytes"},
      {"a record's first line across the second edge, bad", [&] {
         std::size_t start = line_at(2 * edge - 200);
         start = good.rfind('\n', start - 2) + 1;  // line 1 of that record
         return replaced(start, " 0  0  20 ");
       }(),
       "not four numbers and a record name"},
      {"a line too long inside the second segment", replaced(line_at(edge + 4000), std::string(1100, '9')),
       "more than 1024 bytes"},
      {"the last line too long, without a line end", good + std::string(1500, ' '), "more than 1024 bytes"},
      {"a line end just before the edge", [&] {
         std::string text = good.substr(0, edge - 1);
         text = text.substr(0, text.rfind('\n') + 1);
         while (text.size() < edge - 1) text += " ";
         return text + "\n" + good.substr(good.find("\n", edge) + 1);
       }(),
       nullptr},
      {"lines not in fours", good + " 0  0  20  0  y.K0      009900\r\n", "not four for each record"},
      {"CR line ends only", [&] {
         std::string text = good;
         for (char& c : text) {
           if (c == '\n') c = ' ';
         }
         return text;
       }(),
       "line 1: more than 1024 bytes"},
  };
  {
    // A force (an A2 other than 0) only in the last segment, and one in line 4 of
    // the record that crosses the second edge: the file's forces flag either way.
    const auto line4_at = [&](std::uint64_t offset) {
      const std::size_t line2 = line_at(offset);
      return good.find('\n', good.find('\n', line2) + 1) + 1;
    };
    cases.push_back({"a force in the last segment", replaced(line4_at(3 * edge + 100), " 0  1.0E-9  0  .111262 "),
                     nullptr});
    std::size_t across = line4_at(2 * edge - 60);
    cases.push_back({"a force across an edge", replaced(across, " 0  0  -2.5E-12  .111262 "), nullptr});
  }
  {
    // Two faults: a too-long line late and a bad first line early (the early one
    // named), the first in segment 3 and the second in segment 1.
    std::size_t start = line_at(edge + 700);
    start = good.rfind('\n', start - 2) + 1;  // line 1 of that record
    cases.push_back({"two faults in two segments",
                     replace_in(replaced(line_at(3 * edge + 10), std::string(1100, '9')), start, " 0 "),
                     "not four numbers and a record name"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string& text = c.text;
    CloneFileSurvey survey(ParseNumber);
    survey.Feed(text);
    CloneFileShape want;
    CloneReadFault want_fault;
    const bool want_ok = survey.Finish(want, want_fault);
    ASSERT_EQ(want_ok, c.fault == nullptr) << want_fault.Text("f");
    if (c.fault != nullptr) {
      EXPECT_NE(want_fault.Text("f").find(c.fault), std::string::npos) << want_fault.Text("f");
    }
    const std::size_t segments = (text.size() + kCloneSegmentBytes - 1) / kCloneSegmentBytes;
    ASSERT_GE(segments, 3u);
    const auto segment_of = [&](std::size_t s, bool whole) {
      CloneSegment segment;
      segment.begin = s * kCloneSegmentBytes;
      segment.end = std::min<std::uint64_t>(segment.begin + kCloneSegmentBytes, text.size());
      segment.file_bytes = text.size();
      const std::uint64_t from = CloneSegmentFrom(segment.begin);
      const std::uint64_t to = whole ? CloneSegmentTo(segment.end, text.size()) : segment.end;
      segment.bytes = std::string_view(text).substr(from, to - from);
      return segment;
    };
    std::vector<std::uint64_t> lines(segments);
    std::vector<CloneSegmentShape> shapes(segments);
    for (std::size_t k = 0; k < segments; ++k) {  // backwards: the order is free
      const std::size_t s = segments - 1 - k;
      lines[s] = CountCloneSegmentLines(segment_of(s, false));
    }
    std::vector<std::uint64_t> first(segments, 1);
    for (std::size_t s = 1; s < segments; ++s) first[s] = first[s - 1] + lines[s - 1];
    for (std::size_t k = 0; k < segments; ++k) {
      const std::size_t s = segments - 1 - k;
      SurveyCloneSegment(ParseNumber, segment_of(s, true), first[s], shapes[s]);
    }
    CloneFileShape got;
    CloneReadFault got_fault;
    const bool got_ok = CombineCloneSegments(lines, shapes, text.size(), got, got_fault);
    ASSERT_EQ(got_ok, want_ok) << got_fault.Text("f") << " / " << want_fault.Text("f");
    EXPECT_EQ(got_fault.Text("f"), want_fault.Text("f"));
    if (!want_ok) continue;
    EXPECT_EQ(got.records, want.records);
    EXPECT_EQ(got.name_width, want.name_width);
    EXPECT_EQ(got.forces, want.forces);
    EXPECT_EQ(want.forces, std::string(c.what).find("force") != std::string::npos);
    EXPECT_EQ(got.bytes, want.bytes);
    EXPECT_TRUE(SameBits(got.epoch, want.epoch));
    EXPECT_TRUE(SameBits(got.scaled_diameter, want.scaled_diameter));
    ASSERT_EQ(got.chunks.size(), want.chunks.size());
    for (std::size_t j = 0; j < got.chunks.size(); ++j) {
      EXPECT_EQ(got.chunks[j].offset, want.chunks[j].offset) << j;
      EXPECT_EQ(got.chunks[j].first_record, want.chunks[j].first_record) << j;
    }
  }
}

// The survey's forces flag is whether any record's A1, A2 or A3, as the second
// pass reads it, is other than 0: the export decides Mercury's a1= a2= a3= from
// it before any record is read. Guards a zero in another form taken as a force,
// a force after the first record missed, a NaN (not 0) taken as none.
TEST(CloneFileReader, TheForcesFlagIsWhetherAnyForceIsNotZero) {
  const auto file = [](const std::vector<std::string>& line4s) {
    std::string text = "-2453311.5 \r\n";
    for (std::size_t k = 0; k < line4s.size(); ++k) {
      text += " 0  0  20  0  x" + std::to_string(k) + "      009900\r\n 1.5  2  3 \r\n 4  0  0  5  6 \r\n" + line4s[k] +
              "\r\n";
    }
    return text;
  };
  struct Case {
    std::vector<std::string> line4s;
    bool forces;
  };
  const Case cases[] = {
      {{" 0  0  0  .111262"}, false},
      {{" 0.00000000000000000E+00 -0.0  0E+99  .111262", " -0  0.0  00  .111262"}, false},
      {{" 0  0  0  .111262", " 0  0  0  .111262", " 0  0  1.0E-9  .111262"}, true},
      {{" 1.04245102610072E-09  0  0  .111262"}, true},
      {{" 0  NAN  0  .111262"}, true},
      {{" 0  0  0  .111262", " -INF  0  0  .111262"}, true},
      {{" 0  0  0  7"}, false},  // the fourth word is no force
  };
  for (const Case& c : cases) {
    const std::string text = file(c.line4s);
    SCOPED_TRACE(text);
    CloneFileSurvey survey(ParseNumber);
    survey.Feed(text);
    CloneFileShape shape;
    CloneReadFault fault;
    ASSERT_TRUE(survey.Finish(shape, fault)) << fault.Text("f");
    EXPECT_EQ(shape.forces, c.forces);
    // What the second pass reads agrees.
    const CloneRecordLayout layout = OddLayout(shape.name_width);
    std::vector<char> records(static_cast<std::size_t>(shape.records) * layout.stride);
    ASSERT_EQ(shape.chunks.size(), 1u);
    ASSERT_TRUE(ParseCloneRecords(ParseNumber, shape, 0, text.substr(shape.chunks[0].offset), layout, records.data(),
                                  fault));
    bool any = false;
    for (std::int64_t k = 0; k < shape.records; ++k) {
      for (int j = 6; j < 9; ++j) any = any || LoadReal(records.data() + k * layout.stride + layout.value[j]) != 0;
    }
    EXPECT_EQ(any, c.forces);
  }
}

// The second pass is meant for the bytes the first read; other bytes of a chunk
// (a file cut short or rewritten between the passes) are a changed file, never
// records taken from them, and never a write beyond the chunk's records.
TEST(CloneFileReader, TheSecondPassFindsBytesTheFirstDidNotRead) {
  const std::string record = " 0  0  20  0  x.K0      009900\r\n 1  2  3 \r\n 4  0  0  5  6 \r\n 0  0  0  .111262 \r\n";
  const std::string text = "-1 \r\n" + record + record;
  CloneFileSurvey survey(ParseNumber);
  survey.Feed(text);
  CloneFileShape shape;
  CloneReadFault fault;
  ASSERT_TRUE(survey.Finish(shape, fault));
  ASSERT_EQ(shape.chunks.size(), 1u);
  const CloneRecordLayout layout = OddLayout(shape.name_width);
  const std::string two = record + record;
  struct Case {
    std::string bytes;  // in place of the chunk's
    const char* what;
  };
  const Case cases[] = {
      {two.substr(0, two.size() - 1), "one byte short"},
      {two + " ", "one byte more"},
      {" 0 0  20  0  x.K0       009900\r\n 1  2  3 \r\n 4  0  0  5  6 \r\n 0  0  0  .111262 \r\n" + record,
       "a name wider than the first pass saw, in as many bytes"},
      {" 0  0  20  0  x.K0      009900\r\n 1  2  3 \r\n 4  0  0  5  6 \r\n 0  0  0  .111262 \r\n\r\n" +
           record.substr(0, record.size() - 2),
       "a line more, in as many bytes"},
      {"x" + two.substr(1), "a first line that is not one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<char> records(layout.stride * 2 + 64, static_cast<char>(kUntouched));
    CloneReadFault changed;
    EXPECT_FALSE(ParseCloneRecords(ParseNumber, shape, 0, c.bytes, layout, records.data(), changed));
    EXPECT_TRUE(changed.changed);
    EXPECT_EQ(changed.Text("f"), "'f' changed while it was read");
    for (std::size_t b = layout.stride * 2; b < records.size(); ++b) {
      EXPECT_EQ(static_cast<unsigned char>(records[b]), kUntouched) << "byte " << b;
    }
  }
}

}  // namespace
