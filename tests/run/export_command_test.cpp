// orbclone export: the files read back equal what they stand for (the states CSV
// the conversion of the clone file's values, bit for bit; the elements CSV the
// values as read), Mercury's layout byte for byte, the frame and GM passed through,
// the same bytes for every thread count, and every failure with its one line, its
// status and nothing left behind.
#include "run/export_command.h"

#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/console.h"
#include "core/exit_status.h"
#include "output/export_text.h"
#include "input/number_parse.h"
#include "orbit/conic.h"
#include "orbit/orbit_constants.h"
#include "platform/system_clock.h"
#include "run/clone_records.h"
#include "run/clone_run.h"
#include "run/run_stages.h"
#include "run/state_conversion.h"
#include "support/file_text.h"
#include "support/real_bits.h"
#include "support/temp_workdir.h"

namespace fs = std::filesystem;

namespace {

const fs::path kData = fs::path(ORBCLONE_TEST_DATA) / "export";

// A clone file of `count` clones of a sample, written by the run's own stages in
// the working directory.
void MakeCloneFile(const std::string& sample, const std::string& name, std::int32_t count) {
  SilentConsole console;
  TimeOfDay reading;
  ASSERT_TRUE(ParseClockReading("09:08:07.060", reading));
  FixedClock clock(reading);
  const RunOutcome outcome = RunStages(console, clock, std::string(ORBCLONE_SOURCE_DIR) + "/samples/" + sample,
                                       name.substr(0, name.size() - 4), SchemeOptions(), count, true, nullptr, 4);
  ASSERT_EQ(outcome.end, RunEnd::kWritten);
}

struct Ran {
  int status;
  std::string out, err;
};

Ran Export(ExportOptions options) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  Ran ran;
  ran.status = ExportCommand(options, out, err);
  ran.out = Drain(out);
  ran.err = Drain(err);
  return ran;
}

// The options of an export of `file` in the format named `format`.
ExportOptions Options(const std::string& file, const char* format, const char* output = nullptr) {
  ExportOptions options;
  options.clone_file = file;
  EXPECT_FALSE(ParseExportFormat(format, "--format", format, options.format)) << format;
  if (output != nullptr) options.output_path = output;
  options.threads = 3;
  return options;
}

// The CSV's lines split at the commas (no name here needs quotes).
std::vector<std::vector<std::string>> CsvRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> row;
    std::size_t from = 0;
    for (;;) {
      const std::size_t comma = line.find(',', from);
      row.push_back(line.substr(from, comma - from));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    rows.push_back(row);
  }
  return rows;
}

// A CSV number read back both ways: strtold in the C locale and from_chars; they
// must agree, and the result is compared with the value it stands for.
Real ReadBack(const std::string& text) {
  char* end = nullptr;
  const Real by_strtold = std::strtold(text.c_str(), &end);
  EXPECT_EQ(*end, '\0') << text;
  Real by_from_chars = 0;
  std::from_chars(text.data(), text.data() + text.size(), by_from_chars);
  EXPECT_TRUE(SameBits(by_from_chars, by_strtold)) << text;
  return by_strtold;
}

ConicElements ElementsOfRecord(const CloneRecords& records, std::size_t k) {
  ConicElements el;
  el.e = records.Value(k, 0);
  el.q = records.Value(k, 1);
  el.tp = records.Value(k, 2);
  el.node = records.Value(k, 3);
  el.w = records.Value(k, 4);
  el.i = records.Value(k, 5);
  return el;
}

// Guards the states CSV: every row is its record's name and code, the state
// StateFromElements makes of the clone file's values at its epoch in the frame
// and GM asked for (read back to the same 80 bits), and the record's A1..A3 as
// read. A frame or GM not passed through, a record out of order, a number that
// does not come back exactly, each fails here. Both frames, two GMs, a sample with
// varied non-gravitational values and one without.
TEST(ExportCommand, StatesReadBackAsTheConversionOfTheCloneFile) {
  TempWorkdir dir;
  MakeCloneFile("67p_9.txt", "comet.KRT", 300);
  MakeCloneFile("eros_6.txt", "eros.KRT", 50);
  struct Case {
    const char* file;
    ReferenceFrame frame;
    Real gm;
  };
  const Case kCases[] = {
      {"comet.KRT", ReferenceFrame::kEcliptic, kGmSun},
      {"comet.KRT", ReferenceFrame::kEquatorial, kGmSun},
      {"comet.KRT", ReferenceFrame::kEcliptic, kGaussK * kGaussK},
      {"eros.KRT", ReferenceFrame::kEquatorial, 1.5L * kGmSun},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    CloneRecords records;
    std::string error;
    ASSERT_TRUE(ReadCloneRecords(c.file, records, error)) << error;
    ExportOptions options = Options(c.file, "states");
    options.frame = c.frame;
    options.gm = c.gm;
    const Ran ran = Export(options);
    ASSERT_EQ(ran.status, kExitWritten) << ran.err;
    const std::vector<std::vector<std::string>> rows = CsvRows(ran.out);
    ASSERT_EQ(rows.size(), records.size() + 1);
    EXPECT_EQ(ran.out.substr(0, ran.out.find('\n') + 1), "name,code,x,y,z,vx,vy,vz,a1,a2,a3\n");
    for (std::size_t k = 0; k < records.size(); ++k) {
      const std::vector<std::string>& row = rows[k + 1];
      ASSERT_EQ(row.size(), 11u);
      EXPECT_EQ(row[0], records.Name(k));
      EXPECT_EQ(row[1], std::to_string(records.Code(k)));
      CartesianState s;
      std::int32_t status = 0;
      StateFromElements(ElementsOfRecord(records, k), records.epoch(), c.gm, c.frame, s, status);
      ASSERT_EQ(status, 0);
      const Real want[] = {s.x,  s.y,  s.z, s.vx, s.vy, s.vz, records.Value(k, 6), records.Value(k, 7),
                           records.Value(k, 8)};
      for (int j = 0; j < 9; ++j) ASSERT_TRUE(SameBits(ReadBack(row[static_cast<std::size_t>(j) + 2]), want[j])) << k;
    }
  }
}

// Guards the two frames against each other and the GM against the default: the
// ICRF states are the ecliptic ones turned by the obliquity (the same bits as
// EquatorialFromEcliptic of them), and another GM gives other velocities.
TEST(ExportCommand, TheFrameTurnsAboutXAndTheGmReachesTheConversion) {
  TempWorkdir dir;
  MakeCloneFile("apophis_7.txt", "apo.KRT", 20);
  ExportOptions options = Options("apo.KRT", "states");
  const std::vector<std::vector<std::string>> ecliptic = CsvRows(Export(options).out);
  options.frame = ReferenceFrame::kEquatorial;
  const std::vector<std::vector<std::string>> icrf = CsvRows(Export(options).out);
  options.frame = ReferenceFrame::kEcliptic;
  options.gm = kGaussK * kGaussK;
  const std::vector<std::vector<std::string>> gauss = CsvRows(Export(options).out);
  ASSERT_EQ(ecliptic.size(), 22u);
  ASSERT_EQ(icrf.size(), 22u);
  for (std::size_t k = 1; k < ecliptic.size(); ++k) {
    CartesianState s;
    s.x = ReadBack(ecliptic[k][2]);
    s.y = ReadBack(ecliptic[k][3]);
    s.z = ReadBack(ecliptic[k][4]);
    s.vx = ReadBack(ecliptic[k][5]);
    s.vy = ReadBack(ecliptic[k][6]);
    s.vz = ReadBack(ecliptic[k][7]);
    const CartesianState turned = EquatorialFromEcliptic(s);
    const Real want[] = {turned.x, turned.y, turned.z, turned.vx, turned.vy, turned.vz};
    for (int j = 0; j < 6; ++j) EXPECT_TRUE(SameBits(ReadBack(icrf[k][static_cast<std::size_t>(j) + 2]), want[j]));
    EXPECT_NE(gauss[k][6], ecliptic[k][6]);  // vy differs with k^2 (1.5e-15 au^3/d^2 more)
  }
}

// Guards the elements CSV: the clone file's values as read, every bit, in the
// order of the header, with the names and codes.
TEST(ExportCommand, ElementsAreTheCloneFileAsRead) {
  TempWorkdir dir;
  MakeCloneFile("halley_8.txt", "hal.KRT", 40);
  CloneRecords records;
  std::string error;
  ASSERT_TRUE(ReadCloneRecords("hal.KRT", records, error)) << error;
  const Ran ran = Export(Options("hal.KRT", "elements", "hal.csv"));
  ASSERT_EQ(ran.status, kExitWritten) << ran.err;
  EXPECT_EQ(ran.out, "");
  EXPECT_EQ(ran.err, "orbclone: wrote hal.csv: 41 records of elements (ecliptic J2000), epoch JD 2439875.5\n");
  const std::string text = ReadBytes("hal.csv");
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "name,code,e,q,tp,node,w,i,a1,a2,a3\n");
  const std::vector<std::vector<std::string>> rows = CsvRows(text);
  ASSERT_EQ(rows.size(), 42u);
  for (std::size_t k = 0; k < records.size(); ++k) {
    EXPECT_EQ(rows[k + 1][0], records.Name(k));
    EXPECT_EQ(rows[k + 1][1], std::to_string(records.Code(k)));
    for (int j = 0; j < kCloneValues; ++j) {
      ASSERT_TRUE(SameBits(ReadBack(rows[k + 1][static_cast<std::size_t>(j) + 2]), records.Value(k, j)));
    }
  }
}

// Guards Mercury's layout, byte for byte, on records 0 to 2 of the 9-parameter
// sample (tests/data/export/67p_3.KRT, written by a run with the clock
// 12:00:00.000). Why each line is what it is:
//   - line 1 is the line Mercury6 requires as the first of small.in, unchanged;
//     then comment lines (')' first), one naming the source and the frame;
//   - the style line says Cometary: each body gives q e I g n T;
//   - each body's first line: its name C and the record index in 7 digits, ep=
//     the clone file's epoch (its header, 2457305.5), and, since this file has
//     non-zero A1..A3, a1= a2= a3= with the record's own values;
//   - its second line: q, e, the inclination I (the file's i), the argument of
//     perihelion g (w), the longitude of the node n (node), the time of perihelion
//     T (tp), each the nearest double of the file's value with 17 significant
//     digits and trailing zeros dropped (q 1.24326564141676200E+00 is the double
//     1.2432656414167620..., so "1.243265641416762"; a1 1.04245102610072E-9 is
//     the double 1.04245102610071990...e-9, so "1.0424510261007199e-09"), then
//     the spin 0 0 0.
TEST(ExportCommand, MercuryGivesTheFixtureByteForByte) {
  TempWorkdir dir;
  WriteBytes("67p_3.KRT", ReadBytes(kData / "67p_3.KRT"));
  const Ran ran = Export(Options("67p_3.KRT", "mercury", "small.in"));
  ASSERT_EQ(ran.status, kExitWritten) << ran.err;
  EXPECT_EQ(ReadBytes("small.in"), ReadBytes(kData / "67p_3_small.in"));
  EXPECT_EQ(ran.err,
            "orbclone: note: Mercury6 as distributed reads at most 2000 bodies\n"
            "orbclone: wrote small.in: 3 bodies in Mercury6's cometary style (ecliptic J2000), epoch JD 2457305.5\n");
}

// Guards the non-gravitational keys: absent when every record has A1 = A2 = A3 =
// 0 (a 6-parameter sample), so Mercury takes the body as purely gravitational;
// and the note of Mercury's limit when a file has more bodies than it reads.
TEST(ExportCommand, MercuryWritesTheForcesOnlyWhenThereAreAny) {
  TempWorkdir dir;
  MakeCloneFile("eros_6.txt", "eros.KRT", 2001);
  const Ran ran = Export(Options("eros.KRT", "mercury"));
  ASSERT_EQ(ran.status, kExitWritten) << ran.err;
  EXPECT_EQ(ran.out.find("a1="), std::string::npos);
  EXPECT_NE(ran.out.find("\n C0002001 ep=2453311.5\n"), std::string::npos);
  EXPECT_NE(ran.err.find("orbclone: note: Mercury6 as distributed reads at most 2000 bodies; this file has 2002"),
            std::string::npos)
      << ran.err;
}

// The export as it was before it streamed, kept as the plain reference of the
// streaming driver: the whole file read into memory (ReadCloneRecords), every
// state converted at once (ConvertToStates), then the row's header and each
// record's text in turn on one thread.
std::string WholeFileExport(const ExportOptions& options) {
  CloneRecords records;
  std::string error;
  EXPECT_TRUE(ReadCloneRecords(options.clone_file, records, error)) << error;
  ExportContext context;
  context.options = &options;
  context.source = options.clone_file;
  context.count = records.size();
  context.epoch = records.epoch();
  context.gm = options.gm;
  context.frame = options.frame;
  const std::size_t count = records.size();
  std::vector<CartesianState> states(count);
  if (options.format->needs_states) {
    const ElementColumns in{records.Column(0), records.Column(1), records.Column(2),
                            records.Column(3), records.Column(4), records.Column(5)};
    CartesianState* st = states.data();
    const MutableStateColumns to{MutableColumnOf(st, &CartesianState::x),  MutableColumnOf(st, &CartesianState::y),
                                 MutableColumnOf(st, &CartesianState::z),  MutableColumnOf(st, &CartesianState::vx),
                                 MutableColumnOf(st, &CartesianState::vy), MutableColumnOf(st, &CartesianState::vz)};
    EXPECT_EQ(ConvertToStates(count, in, context.epoch, options.gm, options.frame, to, 1).end, ConversionEnd::kDone);
  }
  for (std::size_t k = 0; k < count; ++k) {
    for (int j = 6; j < 9; ++j) context.forces = context.forces || records.Value(k, j) != 0;
  }
  std::string text;
  options.format->header(text, context);
  for (std::size_t k = 0; k < count; ++k) {
    ExportRecord record;
    record.index = static_cast<std::int64_t>(k);
    record.name = records.Name(k);
    record.code = records.Code(k);
    for (int j = 0; j < kCloneValues; ++j) record.values[j] = records.Value(k, j);
    record.state = options.format->needs_states ? &states[k] : nullptr;
    options.format->record(text, record, context);
  }
  return text;
}

// Guards the streaming: for every format and frame, with 1 to 15 threads, the
// bytes of the whole-file export above, to standard output and to a file alike.
// Files of many chunks (20,001 records of 67P: six chunks of about 1 MiB; 3001 of
// Eros, which has no non-gravitational values): a block written out of order, a
// record formatted twice or not at all at a chunk's edge, a slot's text reused
// before it was written, the forces flag of Mercury's lines decided from a part
// of the file, each fails here.
TEST(ExportCommand, EveryThreadCountWritesTheWholeFilesBytes) {
  TempWorkdir dir;
  MakeCloneFile("67p_9.txt", "many.KRT", 20000);
  MakeCloneFile("eros_6.txt", "eros.KRT", 3000);
  struct Case {
    const char* file;
    const char* format;
    ReferenceFrame frame;
  };
  const Case kCases[] = {
      {"many.KRT", "states", ReferenceFrame::kEcliptic}, {"many.KRT", "states", ReferenceFrame::kEquatorial},
      {"many.KRT", "elements", ReferenceFrame::kEcliptic}, {"many.KRT", "mercury", ReferenceFrame::kEcliptic},
      {"eros.KRT", "mercury", ReferenceFrame::kEcliptic}, {"eros.KRT", "states", ReferenceFrame::kEcliptic},
  };
  for (const Case& c : kCases) {
    ExportOptions options = Options(c.file, c.format);
    options.frame = c.frame;
    const std::string want = WholeFileExport(options);
    ASSERT_GT(want.size(), 3000u * 100);
    for (const int threads : {1, 2, 3, 7, 15}) {
      SCOPED_TRACE(::testing::Message() << c.file << " " << c.format << ", " << threads << " threads");
      options.threads = threads;
      options.output_path.reset();
      const Ran ran = Export(options);
      ASSERT_EQ(ran.status, kExitWritten) << ran.err;
      EXPECT_TRUE(ran.out == want) << "standard output differs";
      options.output_path = "out.txt";
      ASSERT_EQ(Export(options).status, kExitWritten);
      EXPECT_TRUE(ReadBytes("out.txt") == want) << "the file differs";
    }
  }
}

// Guards Mercury's doubles: a value of the clone file that the double written
// cannot hold (beyond its range: "inf"; a q below the least double: "0", no
// conic) is refused with the record, exit 1, nothing written; the header's epoch
// the same way. Values near the edges that a double holds pass.
TEST(ExportCommand, MercuryRefusesWhatADoubleCannotHold) {
  TempWorkdir dir;
  const std::string good = ReadBytes(kData / "67p_3.KRT");
  // Record 1's line `line` (2 to 4) with word `word` made `to`.
  const auto with = [&](std::size_t line, std::size_t word, const std::string& to) {
    std::string text = good;
    std::size_t at = 0;
    for (std::size_t k = 0; k < 4 + line; ++k) at = text.find('\n', at) + 1;  // record 1's line `line`
    if (line == 1) at = 0;
    for (std::size_t k = 0;; ++k) {
      at = text.find_first_not_of(' ', at);
      if (k == word) break;
      at = text.find(' ', at);
    }
    text.replace(at, text.find(' ', at) - at, to);
    return text;
  };
  // A record's value that a double cannot hold: the text of the fault, its value
  // as the program reads the word.
  const auto refused = [](const char* name, const char* word, const char* as) {
    return std::string("record 1 (line 6, '67p1      006299'): ") + name + " is " + ExactNumberText(ParseNumber(word)) +
           (std::string(as) == "0" ? ", below the least double above 0" : ", beyond the range of a double") +
           " (Mercury6 reads doubles: it would be written as " + as + ")\n";
  };
  struct Case {
    std::string bytes;
    int status;
    std::string err;  // the end of stderr's line
  };
  const Case cases[] = {
      {with(3, 3, "1.0E-400"), kExitFailed, refused("q", "1.0E-400", "0")},
      {with(3, 3, "2.0E+400"), kExitFailed, refused("q", "2.0E+400", "inf")},
      {with(3, 4, "-3.0E+4000"), kExitFailed, refused("tp", "-3.0E+4000", "-inf")},
      {with(4, 1, "1.5E+309"), kExitFailed, refused("a2", "1.5E+309", "inf")},
      {with(1, 0, "-1.0E+400"), kExitFailed,
       "has the epoch JD " + ExactNumberText(-ParseNumber("-1.0E+400")) +
           ", beyond the range of a double (Mercury6 reads doubles: ep= would be inf)\n"},
      // Held by a double: the least normal q, a large tp, a tiny a1 (0 is fine for it).
      {with(3, 3, "2.3E-308"), kExitWritten, ""},
      {with(3, 4, "1.0E+300"), kExitWritten, ""},
      {with(4, 0, "1.0E-400"), kExitWritten, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    WriteBytes("odd.KRT", c.bytes);
    for (const char* output : {"small.in", "-"}) {
      std::filesystem::remove("small.in");
      const Ran ran = Export(Options("odd.KRT", "mercury", output));
      EXPECT_EQ(ran.status, c.status) << ran.err;
      if (c.status == kExitWritten) continue;
      EXPECT_EQ(ran.err.substr(ran.err.size() - std::min(ran.err.size(), c.err.size())), c.err) << ran.err;
      EXPECT_EQ(ran.out, "");
      EXPECT_FALSE(fs::exists("small.in"));
    }
  }
}

// Guards the failures: each is exit 1 with one line naming the file and the line
// or the record, writes nothing (not even to standard output), leaves an older
// output file as it was and no temporary beside it.
TEST(ExportCommand, FailsWithOneLineAndLeavesNothing) {
  TempWorkdir dir;
  const std::string good = ReadBytes(kData / "67p_3.KRT");
  WriteBytes("good.KRT", good);
  // The good file with word `word` of line `line` (from 1) replaced.
  const auto changed = [&](std::size_t line, std::size_t word, const std::string& to) {
    std::vector<std::string> lines;
    for (std::size_t from = 0; from < good.size();) {
      const std::size_t end = good.find("\r\n", from);
      lines.push_back(good.substr(from, end - from));
      from = end + 2;
    }
    std::string& text = lines[line - 1];
    std::size_t at = 0;
    for (std::size_t k = 0;; ++k) {
      at = text.find_first_not_of(' ', at);
      if (k == word) break;
      at = text.find(' ', at);
    }
    text.replace(at, text.find(' ', at) - at, to);
    std::string joined;
    for (const std::string& l : lines) joined += l + "\r\n";
    return joined;
  };
  struct Case {
    const char* name;   // the clone file
    std::string bytes;  // its content ("": none)
    const char* format;
    std::string err;  // stderr, all of it
  };
  const Case cases[] = {
      {"nowhere.KRT", "", "states",
       "orbclone: cannot read clone file 'nowhere.KRT': No such file or directory\n"},
      {"empty.KRT", "\r\n", "mercury",
       "orbclone: 'empty.KRT' is not a clone file: line 1: the header is not one number\n"},
      {"word.KRT", changed(7, 1, "1e"), "states",
       "orbclone: 'word.KRT' is not a clone file: line 7: not the three numbers e, i, w\n"},
      // Record 1's q (line 8, word 3) below 0.
      {"negq.KRT", changed(8, 3, "-1.5"), "states",
       "orbclone: 'negq.KRT': record 1 (line 6, '67p1      006299'): q is -1.5; the perihelion distance must be "
       "above 0\n"},
      // Record 2's e (line 11, word 0) below 0, for Mercury too.
      {"nege.KRT", changed(11, 0, "-0.25"), "mercury",
       "orbclone: 'nege.KRT': record 2 (line 10, '67p2      009935'): e is -0.25; the eccentricity must be 0 or "
       "more\n"},
      // Record 0's A2 (line 5, word 1) not a number: Mercury cannot take it.
      {"nana.KRT", changed(5, 1, "NAN"), "mercury",
       "orbclone: 'nana.KRT': record 0 (line 2, '67p0      009900'): a2 is not a number\n"},
      {"nanepoch.KRT", changed(1, 0, "NAN"), "states",
       "orbclone: 'nanepoch.KRT': line 1: the epoch is nan, not a Julian date\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.bytes.empty()) WriteBytes(c.name, c.bytes);
    WriteBytes("older.csv", "older\n");
    for (const char* output : {"older.csv", "new.csv", "-"}) {
      const Ran ran = Export(Options(c.name, c.format, output));
      EXPECT_EQ(ran.status, kExitFailed);
      EXPECT_EQ(ran.err, c.err);
      EXPECT_EQ(ran.out, "");
    }
    EXPECT_EQ(ReadBytes("older.csv"), "older\n");
    EXPECT_FALSE(fs::exists("new.csv"));
    for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
      EXPECT_NE(entry.path().filename().string()[0], '.') << "left behind: " << entry.path();
    }
  }
  // An output that cannot be made: exit 1, its reason.
  const Ran ran = Export(Options("good.KRT", "states", "no/such/folder.csv"));
  EXPECT_EQ(ran.status, kExitFailed);
  EXPECT_EQ(ran.err, "orbclone: cannot write no/such/folder.csv: No such file or directory\n");
}

// Guards the thread count taken from the environment, as the batch run takes it:
// a bad ORBCLONE_THREADS is a usage error, before the clone file is read.
TEST(ExportCommand, RefusesABadThreadCountFromTheEnvironment) {
  TempWorkdir dir;
  ::setenv("ORBCLONE_THREADS", "lots", 1);
  ExportOptions options = Options("none.KRT", "states");
  options.threads = 0;
  const Ran ran = Export(options);
  ::unsetenv("ORBCLONE_THREADS");
  EXPECT_EQ(ran.status, kExitUsage);
  EXPECT_EQ(ran.err, "orbclone: ORBCLONE_THREADS must be a whole number from 1 to 9999, not 'lots'\n");
}

}  // namespace
