// The clone-file reader (CloneFileSurvey, then CloneRecordParser) over arbitrary
// bytes: the first input byte chooses the size of the pieces the rest is fed in.
//
// Properties: nothing is written outside the records' room (ASan sees an array
// of exactly that size); the pieces never matter: the shape, the fault and every
// record byte are those of the bytes fed at once; a text the survey takes is one
// the second pass reads to the end or faults on a record line (a code or a line
// of values), never on the header, and then fills exactly the counted records;
// the widest name fits the name width the survey gives.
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
  std::int64_t filled = 0;
};

void FeedIn(CloneLineReader& reader, std::string_view text, std::size_t piece) {
  for (std::size_t at = 0; at < text.size(); at += piece) {
    if (!reader.Feed(text.substr(at, piece))) break;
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

Outcome Read(std::string_view text, std::size_t piece) {
  Outcome out;
  CloneFileSurvey survey(ParseNumber);
  FeedIn(survey, text, piece);
  out.surveyed = survey.Finish(out.shape, out.fault);
  if (!out.surveyed) return out;
  const CloneRecordLayout layout = LayoutFor(out.shape.name_width);
  out.records.assign(layout.stride * static_cast<std::size_t>(out.shape.records), '\0');
  CloneRecordParser parser(ParseNumber, layout, out.records.data(), out.shape.records);
  FeedIn(parser, text, piece);
  out.parsed = parser.Finish(out.fault);
  out.filled = parser.records();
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
    FuzzCheck(whole.parsed || whole.fault.line >= 2, "the second pass faulted on the header or the file", text);
    FuzzCheck(!whole.parsed || whole.filled == whole.shape.records, "not every counted record was filled", text);
  } else {
    FuzzCheck(!whole.fault.what.empty(), "a fault without words", text);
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
