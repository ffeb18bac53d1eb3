// The clone-file reader (CloneFileSurvey, then ParseCloneRecords chunk by chunk)
// over arbitrary bytes: the first input byte chooses the size of the pieces the
// survey is fed in.
//
// Properties: nothing is written outside the records' room (ASan sees an array
// of exactly that size); the pieces never matter: the shape, the fault and every
// record byte are those of the bytes fed at once; a text the survey takes is one
// the second pass reads to the end or faults on a record line (a code or a line
// of values), never on the header, never as a changed file; the chunks cover the
// records and the bytes exactly, in order; the chunks read last to first give
// the same records and the same first fault as first to last; the first pass as
// one segment (CountCloneSegmentLines, SurveyCloneSegment, CombineCloneSegments)
// gives the survey's shape and fault.
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "input/number_parse.h"
#include "output/clone_file_reader.h"

namespace {

struct Outcome {
  bool surveyed = false;
  bool parsed = false;
  CloneFileShape shape;
  CloneReadFault fault;
  std::vector<char> records;
};

void FeedIn(CloneFileSurvey& survey, std::string_view text, std::size_t piece) {
  for (std::size_t at = 0; at < text.size(); at += piece) {
    if (!survey.Feed(text.substr(at, piece))) break;
  }
}

CloneRecordLayout LayoutFor(std::size_t name_width) {
  CloneRecordLayout layout;
  layout.name = 0;
  layout.name_width = name_width;
  layout.code = 4 * name_width;
  for (int j = 0; j < kCloneValues; ++j) layout.value[j] = layout.code + 4 + 16 * static_cast<std::size_t>(j);
  layout.stride = layout.value[kCloneValues - 1] + 16;
  return layout;
}

// The second pass over every chunk, in order or backwards; the fault of the
// lowest chunk that has one.
bool ParseAll(std::string_view text, const CloneFileShape& shape, bool backwards, std::vector<char>& records,
              CloneReadFault& fault) {
  const CloneRecordLayout layout = LayoutFor(shape.name_width);
  records.assign(layout.stride * static_cast<std::size_t>(shape.records), '\0');
  bool ok = true;
  const std::size_t chunks = shape.chunks.size();
  for (std::size_t k = 0; k < chunks; ++k) {
    const std::size_t c = backwards ? chunks - 1 - k : k;
    const std::string_view bytes = text.substr(shape.chunks[c].offset, shape.ChunkBytes(c));
    CloneReadFault chunk_fault;
    if (!ParseCloneRecords(ParseNumber, shape, c, bytes, layout, records.data(), chunk_fault)) {
      if (ok || backwards) fault = chunk_fault;  // backwards, the lowest chunk comes last
      ok = false;
      if (!backwards) break;
    }
  }
  return ok;
}

Outcome Read(std::string_view text, std::size_t piece) {
  Outcome out;
  CloneFileSurvey survey(ParseNumber);
  FeedIn(survey, text, piece);
  out.surveyed = survey.Finish(out.shape, out.fault);
  if (!out.surveyed) return out;
  out.parsed = ParseAll(text, out.shape, false, out.records, out.fault);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 17;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const Outcome whole = Read(text, text.size() + 1);
  if (whole.surveyed) {
    FuzzCheck(whole.shape.name_width >= 1, "a name width of 0", text);
    FuzzCheck(whole.parsed || (whole.fault.line >= 2 && !whole.fault.changed),
              "the second pass faulted on the header, the file or as a changed file", text);
    FuzzCheck(whole.shape.bytes == text.size(), "the shape's bytes are not the text's", text);
    const std::vector<CloneChunk>& chunks = whole.shape.chunks;
    FuzzCheck(chunks.empty() == (whole.shape.records == 0), "chunks without records or records without chunks",
              text);
    for (std::size_t c = 0; c < chunks.size(); ++c) {
      FuzzCheck(c > 0 || (chunks[c].first_record == 0 && chunks[c].offset > 0), "the first chunk is not record 0",
                text);
      FuzzCheck(whole.shape.ChunkRecords(c) > 0 && whole.shape.ChunkBytes(c) > 0, "an empty chunk", text);
      FuzzCheck(chunks[c].offset == 0 || text[chunks[c].offset - 1] == '\n', "a chunk that starts inside a line",
                text);
    }
    std::vector<char> backwards;
    CloneReadFault backwards_fault;
    const bool parsed = ParseAll(text, whole.shape, true, backwards, backwards_fault);
    FuzzCheck(parsed == whole.parsed && backwards_fault.line == whole.fault.line &&
                  backwards_fault.what == whole.fault.what,
              "the order of the chunks changed the fault", text);
    FuzzCheck(!parsed || backwards == whole.records, "the order of the chunks changed the records", text);
  } else {
    FuzzCheck(!whole.fault.what.empty(), "a fault without words", text);
  }
  // The first pass as one segment (a file shorter than a segment): the survey's
  // shape and fault.
  {
    CloneSegment segment;
    segment.bytes = text;
    segment.end = segment.file_bytes = text.size();
    const std::vector<std::uint64_t> lines = {CountCloneSegmentLines(segment)};
    std::vector<CloneSegmentShape> shapes(1);
    SurveyCloneSegment(ParseNumber, segment, 1, shapes[0]);
    CloneFileShape shape;
    CloneReadFault fault;
    const bool ok = CombineCloneSegments(lines, shapes, text.size(), shape, fault);
    const CloneReadFault& want = whole.surveyed ? CloneReadFault() : whole.fault;
    FuzzCheck(ok == whole.surveyed && fault.line == want.line && fault.what == want.what,
              "the segment's fault is not the survey's", text);
    FuzzCheck(!ok || (shape.records == whole.shape.records && shape.name_width == whole.shape.name_width &&
                      shape.chunks.size() == whole.shape.chunks.size() && SameReal(shape.epoch, whole.shape.epoch)),
              "the segment's shape is not the survey's", text);
  }
  const Outcome pieces = Read(text, piece);
  FuzzCheck(pieces.surveyed == whole.surveyed && pieces.parsed == whole.parsed, "the pieces changed the outcome", text);
  FuzzCheck(pieces.fault.line == whole.fault.line && pieces.fault.what == whole.fault.what,
            "the pieces changed the fault", text);
  FuzzCheck(pieces.shape.records == whole.shape.records && pieces.shape.name_width == whole.shape.name_width &&
                SameReal(pieces.shape.epoch, whole.shape.epoch),
            "the pieces changed the shape", text);
  FuzzCheck(pieces.records == whole.records, "the pieces changed the records", text);
  return 0;
}
