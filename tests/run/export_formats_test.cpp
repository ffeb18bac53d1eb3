// The export's formats as rows: their words and the rules made from them, and a
// record's text made by the row alone, so that blocks of records may be formatted
// apart (by workers) and joined in order.
#include "run/export_formats.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orbit/orbit_constants.h"

namespace {

TEST(ExportFormats, TheWordsComeFromTheRows) {
  EXPECT_EQ(ExportFormatWords(false), "states, elements or mercury");
  EXPECT_EQ(ExportFormatWords(true), "states|elements|mercury");
  EXPECT_EQ(ExportFormatWords(false, true), "states");
  for (const ExportFormat& format : kExportFormats) {
    const ExportFormat* found = nullptr;
    EXPECT_FALSE(ParseExportFormat(format.word, "--format", format.word, found));
    EXPECT_EQ(found, &format);
    EXPECT_NE(ExportHelpText().find(std::string(format.help).substr(0, 20)), std::string::npos) << format.word;
  }
  const ExportFormat* found = nullptr;
  EXPECT_EQ(ParseExportFormat("State", "--format", "'State'", found).value_or(""),
            "--format must be 'states', 'elements' or 'mercury', not 'State'");
}

// Every row's records formatted one by one, each into a text of its own, then
// joined, and formatted in reverse order and joined back in record order: the text
// of all of them formatted in turn. Faults guarded: a writer that keeps a count or
// a flag between records (a body number, "the first record"), which a block
// formatted by a worker would get wrong.
TEST(ExportFormats, RecordsFormatApart) {
  std::vector<CartesianState> states(5);
  std::vector<ExportRecord> records(5);
  for (std::size_t k = 0; k < records.size(); ++k) {
    ExportRecord& r = records[k];
    r.index = static_cast<std::int64_t>(k);
    r.name = "tst" + std::to_string(k) + "      00990" + std::to_string(k);
    r.code = 9900 + static_cast<std::int32_t>(k);
    const Real values[kCloneValues] = {0.2L + k / 16.0L, 1.1L, 2455000.5L, 30, 40, 5, 0, 1e-9L * k, 0};
    for (int j = 0; j < kCloneValues; ++j) r.values[j] = values[j];
    states[k] = CartesianState{1.0L + k, -2, 0.25L, 0.01L, 0.02L * k, -0.003L};
    r.state = &states[k];
  }
  ExportContext context;
  context.source = "tst.KRT";
  context.count = records.size();
  context.epoch = 2455000.5L;
  context.gm = kGmSun;
  context.forces = true;
  for (const ExportFormat& format : kExportFormats) {
    SCOPED_TRACE(format.word);
    std::string whole;
    for (const ExportRecord& r : records) format.record(whole, r, context);
    std::vector<std::string> apart(records.size());
    for (std::size_t k = records.size(); k-- > 0;) format.record(apart[k], records[k], context);
    std::string joined;
    for (const std::string& text : apart) joined += text;
    EXPECT_EQ(joined, whole);
    EXPECT_FALSE(whole.empty());
  }
}

}  // namespace
