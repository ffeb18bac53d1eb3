// The export's formats as rows: their words and the rules made from them (which
// options apply to which formats), the words of the states' switches, and a
// record's text made by the row alone, so that blocks of records may be formatted
// apart (by workers) and joined in order.
#include "run/export_formats.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orbit/orbit_constants.h"
#include "run/export_command.h"

namespace {

TEST(ExportFormats, TheWordsComeFromTheRows) {
  EXPECT_EQ(ExportFormatWords(false), "states, elements, mercury or state-covariance");
  EXPECT_EQ(ExportFormatWords(true), "states|elements|mercury|state-covariance");
  for (const ExportFormat& format : kExportFormats) {
    const ExportFormat* found = nullptr;
    EXPECT_FALSE(ParseExportFormat(format.word, "--format", format.word, found));
    EXPECT_EQ(found, &format);
    EXPECT_NE(ExportHelpText().find(std::string(format.help).substr(0, 20)), std::string::npos) << format.word;
  }
  const ExportFormat* found = nullptr;
  EXPECT_EQ(ParseExportFormat("State", "--format", "'State'", found).value_or(""),
            "--format must be 'states', 'elements', 'mercury' or 'state-covariance', not 'State'");
}

// Which formats take which options, as the refusals name them: a row that lost
// an option's bit, or an option outside kFormatOptions given a bit, changes a line
// here.
TEST(ExportFormats, EachOptionAppliesToTheFormatsThatUseIt) {
  struct Case {
    ExportOption option;
    const char* formats;
  };
  const Case kCases[] = {
      {kExportOutputDir, "mercury"},
      {kExportFrame, "states or state-covariance"},
      {kExportGm, "states, mercury or state-covariance"},
      {kExportSunState, "states or state-covariance"},
      {kExportUnits, "states or state-covariance"},
      {kExportTime, "states"},
      {kExportMercuryStyle, "mercury"},
      {kExportInput, "state-covariance"},
  };
  unsigned covered = 0;
  for (const Case& c : kCases) {
    EXPECT_EQ(ExportFormatWords(false, c.option), c.formats) << kExportOptions[c.option].name;
    covered |= 1u << c.option;
  }
  EXPECT_EQ(covered, kFormatOptions);
  for (const ExportFormat& format : kExportFormats) {
    EXPECT_EQ(format.options & ~kFormatOptions, 0u) << format.word;
    EXPECT_EQ(format.file_in_folder != nullptr, (format.options & 1u << kExportOutputDir) != 0) << format.word;
    EXPECT_EQ(format.needs_solution, (format.options & 1u << kExportInput) != 0) << format.word;
  }
  for (std::size_t k = 0; k < kExportOptions.size(); ++k) EXPECT_EQ(kExportOptions[k].id, static_cast<int>(k));
}

// Mercury's style picks its row: the cometary one reads no states (a record that
// has no state, far out of the doubles' range, is still an ellipse to write);
// every other row is its own in any style.
TEST(ExportFormats, TheMercuryStyleIsARowOfItsOwn) {
  const ExportFormat* mercury = nullptr;
  ASSERT_FALSE(ParseExportFormat("mercury", "--format", "mercury", mercury));
  EXPECT_TRUE(mercury->needs_states);
  const ExportFormat* cometary = MercuryFormatInStyle(mercury, MercuryStyle::kCometary);
  EXPECT_NE(cometary, mercury);
  EXPECT_FALSE(cometary->needs_states);
  EXPECT_STREQ(cometary->word, "mercury");
  EXPECT_EQ(cometary->options, mercury->options);
  EXPECT_EQ(MercuryFormatInStyle(cometary, MercuryStyle::kCartesian), mercury);
  for (const ExportFormat& format : kExportFormats) {
    if (&format != mercury) {
      EXPECT_EQ(MercuryFormatInStyle(&format, MercuryStyle::kCometary), &format);
    }
  }
}

// The words of the states' switches, and the Sun's state as typed: six numbers,
// commas between, each as the command line reads a number.
TEST(ExportFormats, TheSwitchesWords) {
  StateUnits units = StateUnits::kAu;
  EXPECT_FALSE(ParseStateUnits("km", "--units", "'km'", units));
  EXPECT_EQ(units, StateUnits::kKm);
  EXPECT_EQ(ParseStateUnits("KM", "--units", "'KM'", units).value_or(""), "--units must be 'au' or 'km', not 'KM'");
  TimeColumn time = TimeColumn::kNone;
  EXPECT_FALSE(ParseTimeColumn("mjd", "--time", "'mjd'", time));
  EXPECT_EQ(time, TimeColumn::kMjd);
  EXPECT_EQ(ParseTimeColumn("tdb", "--time", "'tdb'", time).value_or(""), "--time must be 'jd' or 'mjd', not 'tdb'");
  MercuryStyle style = MercuryStyle::kCartesian;
  EXPECT_FALSE(ParseMercuryStyle("cometary", "--mercury-style", "'cometary'", style));
  EXPECT_EQ(style, MercuryStyle::kCometary);
  EXPECT_EQ(ParseMercuryStyle("asteroidal", "--mercury-style", "'asteroidal'", style).value_or(""),
            "--mercury-style must be 'cartesian' or 'cometary', not 'asteroidal'");

  struct Case {
    const char* text;
    bool taken;
  };
  const Case kCases[] = {
      {"1,2,3,4,5,6", true},
      {"-7.1e-3,+2,0,1e-5,-1e-5,0.25", true},
      {"1,2,3,4,5", false},        // five
      {"1,2,3,4,5,6,7", false},    // seven
      {"1,2,3,4,5,6,", false},     // an empty seventh
      {"1,,3,4,5,6", false},       // an empty one
      {"1,2,3,4,5,inf", false},    // not finite
      {"1,2,3,4,5,6e", false},     // not a number
      {"1;2;3;4;5;6", false},
  };
  for (const Case& c : kCases) {
    CartesianState sun;
    EXPECT_EQ(ParseSunState(c.text, sun), c.taken) << c.text;
  }
  CartesianState sun;
  ASSERT_TRUE(ParseSunState("-7.1e-3,+2,0,1e-5,-1e-5,0.25", sun));
  EXPECT_EQ(sun.x, -7.1e-3L);
  EXPECT_EQ(sun.y, 2);
  EXPECT_EQ(sun.vz, 0.25L);
}

// Every row's records formatted one by one, each into a text of its own, then
// joined, and formatted in reverse order and joined back in record order: the text
// of all of them formatted in turn, with every switch of the states. Faults
// guarded: a writer that keeps a count or a flag between records (a body number,
// "the first record"), which a block formatted by a worker would get wrong.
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
  ExportOptions plain, switched;
  switched.sun_state = CartesianState{-0.007L, 0.001L, 0.0002L, 1e-6L, -7e-6L, 2e-8L};
  switched.units = StateUnits::kKm;
  switched.time = TimeColumn::kMjd;
  std::vector<const ExportFormat*> rows;
  for (const ExportFormat& format : kExportFormats) rows.push_back(&format);
  rows.push_back(MercuryFormatInStyle(rows[2], MercuryStyle::kCometary));
  for (const ExportOptions* options : {&plain, &switched}) {
    ExportContext context;
    context.options = options;
    context.source = "tst.KRT";
    context.count = records.size();
    context.epoch = 2455000.5L;
    context.gm = kGmSun;
    context.forces = true;
    for (const ExportFormat* format : rows) {
      SCOPED_TRACE(format->word);
      std::string whole;
      for (const ExportRecord& r : records) format->record(whole, r, context);
      std::vector<std::string> apart(records.size());
      for (std::size_t k = records.size(); k-- > 0;) format->record(apart[k], records[k], context);
      std::string joined;
      for (const std::string& text : apart) joined += text;
      EXPECT_EQ(joined, whole);
      EXPECT_EQ(whole.empty(), format->needs_solution);  // the state covariance is all header
    }
  }
}

}  // namespace
