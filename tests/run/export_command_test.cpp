// orbclone export: the files read back equal what they stand for (the states CSV
// the conversion of the clone file's values, bit for bit; the elements CSV the
// values as read), Mercury's layout byte for byte, the frame and GM passed through,
// the same bytes for every thread count, and every failure with its one line, its
// status and nothing left behind.
#include "run/export_command.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/console.h"
#include "core/exit_status.h"
#include "input/number_parse.h"
#include "orbit/conic.h"
#include "orbit/orbit_constants.h"
#include "orbit/state_units.h"
#include "output/export_text.h"
#include "run/export_formats.h"
#include "platform/output_file.h"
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

// The clone file `good` (CR LF lines) with word `word` of line `line` (from 1)
// replaced by `to`.
std::string Changed(const std::string& good, std::size_t line, std::size_t word, const std::string& to) {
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
}

// Where record k's values stand in a clone file: e on line 4k + 3 (word 0), q and
// tp on line 4k + 4 (words 3 and 4).
std::size_t ELine(std::size_t k) { return 4 * k + 3; }
std::size_t QTpLine(std::size_t k) { return 4 * k + 4; }

ExportOptions Cometary(ExportOptions options) {
  options.mercury_style = MercuryStyle::kCometary;
  options.format = MercuryFormatInStyle(options.format, MercuryStyle::kCometary);
  return options;
}

// The lines of a text.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The words of a line, each read as a double by strtod (Mercury reads doubles).
std::vector<double> Doubles(const std::string& line) {
  std::vector<double> values;
  std::istringstream in(line);
  for (std::string word; in >> word;) {
    char* end = nullptr;
    values.push_back(std::strtod(word.c_str(), &end));
    EXPECT_EQ(*end, '\0') << word;
  }
  return values;
}

bool SameDouble(double a, Real b) {
  const double d = static_cast<double>(b);
  return std::memcmp(&a, &d, sizeof d) == 0;
}

// Guards Mercury's cometary style against the file it wrote before the name map
// and the central mass were added (tests/data/export/67p_3_small.in, records 0 to
// 2 of the 9-parameter sample, written by a run with the clock 12:00:00.000),
// byte for byte: the file now is that one with comment lines added and nothing
// else, so the integrator reads the same bodies. Why each line is what it is:
//   - line 1 is the line Mercury6 requires as the first of small.in, unchanged;
//     then comment lines (')' first), one naming the source and the frame, one
//     the central mass (solar) for param.in with the GM it gives, one the meaning
//     of the name map;
//   - the style line says Cometary: each body gives q e I g n T;
//   - before each body a comment maps its name to the record ("67p1 006299");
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
TEST(ExportCommand, MercuryCometaryIsTheFileBeforeWithCommentsAdded) {
  TempWorkdir dir;
  WriteBytes("67p_3.KRT", ReadBytes(kData / "67p_3.KRT"));
  const Ran ran = Export(Cometary(Options("67p_3.KRT", "mercury", "small.in")));
  ASSERT_EQ(ran.status, kExitWritten) << ran.err;
  const std::vector<std::string> lines = Lines(ReadBytes("small.in"));
  const std::vector<std::string> before = Lines(ReadBytes(kData / "67p_3_small.in"));
  const std::vector<std::string> added = {
      ") central mass (solar) = 0.999999999995026937 in param.in: K2 times it is GM 0.00029591220828411951 "
      "au^3/d^2, the elements' own",
      ") each body's comment line: its name = the clone file's record name and deviation code",
      ") C0000000 = 67p0 009900", ") C0000001 = 67p1 006299", ") C0000002 = 67p2 009935"};
  std::vector<std::string> kept, new_lines;
  for (const std::string& line : lines) {
    const bool is_new = std::find(added.begin(), added.end(), line) != added.end();
    (is_new ? new_lines : kept).push_back(line);
  }
  EXPECT_EQ(kept, before);
  EXPECT_EQ(new_lines, added);
  EXPECT_EQ(lines[3], added[0]);  // the header's, before the style line
  EXPECT_EQ(lines[8], added[2]);  // each map line just before its body
  EXPECT_EQ(lines[9].substr(0, 10), " C0000000 ");
  EXPECT_EQ(ran.err,
            "orbclone: wrote small.in: 3 bodies in Mercury6's cometary style (ecliptic J2000), epoch JD 2457305.5; "
            "central mass (solar) 0.999999999995026937 for param.in\n");
}

// Guards the Cartesian style (the default): each body's three value lines are
// its state at the clone file's epoch, every number the nearest double of the
// Real that StateFromElements makes with the GM asked for (a second rounding, a
// digit short, a frame or GM not passed, each fails a number here), under its
// map line and its name line with ep= and the forces; the header says the style
// and the central mass that goes with that GM (GM / K2).
TEST(ExportCommand, MercuryCartesianIsEachStateAsTheNearestDoubles) {
  TempWorkdir dir;
  MakeCloneFile("67p_9.txt", "comet.KRT", 40);
  CloneRecords records;
  std::string error;
  ASSERT_TRUE(ReadCloneRecords("comet.KRT", records, error)) << error;
  for (const Real gm : {kGmSun, kGaussK * kGaussK}) {
    ExportOptions options = Options("comet.KRT", "mercury");
    options.gm = gm;
    const Ran ran = Export(options);
    ASSERT_EQ(ran.status, kExitWritten) << ran.err;
    const std::vector<std::string> lines = Lines(ran.out);
    EXPECT_EQ(lines[6], " style (Cartesian, Asteroidal, Cometary) = Cartesian");
    const std::string mass = gm == kGmSun ? "0.999999999995026937" : MercuryCentralMassText(gm / kMercuryK2);
    EXPECT_EQ(lines[3].substr(0, 39 + mass.size()), ") central mass (solar) = " + mass + " in param.in: ");
    EXPECT_NE(ran.err.find("; central mass (solar) " + mass + " for param.in\n"), std::string::npos) << ran.err;
    ASSERT_EQ(lines.size(), 8 + 5 * records.size());
    for (std::size_t k = 0; k < records.size(); ++k) {
      const std::size_t at = 8 + 5 * k;
      EXPECT_EQ(lines[at], ") " + MercuryName(static_cast<std::int64_t>(k)) + " = " +
                               records.Name(k).substr(0, records.Name(k).find(' ')) + " " +
                               records.Name(k).substr(records.Name(k).rfind(' ') + 1));
      const double a1 = std::strtod(lines[at + 1].c_str() + lines[at + 1].find(" a1=") + 4, nullptr);
      EXPECT_EQ(lines[at + 1].substr(0, 26), " " + MercuryName(static_cast<std::int64_t>(k)) + " ep=2457305.5 a1=");
      CartesianState s;
      std::int32_t status = 0;
      StateFromElements(ElementsOfRecord(records, k), records.epoch(), gm, ReferenceFrame::kEcliptic, s, status);
      ASSERT_EQ(status, 0);
      const std::vector<double> r = Doubles(lines[at + 2]), v = Doubles(lines[at + 3]);
      ASSERT_EQ(r.size(), 3u);
      ASSERT_EQ(v.size(), 3u);
      EXPECT_TRUE(SameDouble(r[0], s.x) && SameDouble(r[1], s.y) && SameDouble(r[2], s.z)) << lines[at + 2];
      EXPECT_TRUE(SameDouble(v[0], s.vx) && SameDouble(v[1], s.vy) && SameDouble(v[2], s.vz)) << lines[at + 3];
      EXPECT_EQ(lines[at + 4], " 0 0 0");
      EXPECT_TRUE(SameDouble(a1, records.Value(k, 6)));
    }
  }
}

// Guards the non-gravitational keys: absent when every record has A1 = A2 = A3 =
// 0 (a 6-parameter sample), so Mercury takes the body as purely gravitational;
// and the note of Mercury's limit (1999 bodies besides the central one) only near
// or over it: none for 1000 bodies, the room left for big bodies just under it,
// the way out over it.
TEST(ExportCommand, MercuryWritesTheForcesOnlyWhenThereAreAnyAndTheLimitNearIt) {
  TempWorkdir dir;
  struct Case {
    std::int32_t clones;  // the records are one more
    const char* note;     // "": none
  };
  const Case kCases[] = {
      {999, ""},
      {1980, ""},
      {1994,
       "orbclone: note: Mercury6 as distributed takes at most 1999 bodies besides the central one, big and small "
       "together (its NMAX = 2000 counts the central body): beside these 1995, at most 4 big bodies\n"},
      {1999,
       "orbclone: note: Mercury6 as distributed takes at most 1999 bodies besides the central one, big and small "
       "together (its NMAX = 2000 counts the central body); this file has 2000: raise NMAX and rebuild it, or "
       "split the file\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.clones);
    MakeCloneFile("eros_6.txt", "eros.KRT", c.clones);
    for (const bool cometary : {false, true}) {
      const ExportOptions options = Options("eros.KRT", "mercury");
      const Ran ran = Export(cometary ? Cometary(options) : options);
      ASSERT_EQ(ran.status, kExitWritten) << ran.err;
      EXPECT_EQ(ran.out.find("a1="), std::string::npos);
      EXPECT_NE(ran.out.find("\n " + MercuryName(c.clones) + " ep=2453311.5\n"), std::string::npos);
      EXPECT_EQ(ran.err.substr(0, ran.err.find("orbclone: wrote")), c.note);
    }
  }
}

// Guards the cometary style's refusals: each kind of record that style's reading
// misplaces (python/tests/test_mercury_reader.py measures how far) ends the export
// with exit 1, one line naming the first such record, its reason and the way out,
// and nothing written; the records just inside each rule are written, and the
// Cartesian style writes every one of them.
TEST(ExportCommand, MercuryCometaryRefusesWhatItsReadingMisplaces) {
  TempWorkdir dir;
  const std::string good = ReadBytes(kData / "67p_3.KRT");
  struct Case {
    const char* what;
    std::string bytes;
    const char* err;  // "": written
  };
  // Record 1's e (and tp) changed; its epoch is 2457305.5, its q 1.2432654909840082 au.
  const Case kCases[] = {
      {"parabola", Changed(good, ELine(1), 0, "1"),
       "orbclone: 'x.KRT': record 1 (line 6, '67p1      006299'): e is 1 exactly: Mercury6's cometary style divides "
       "q by 1 - e = 0 and starts the body at its perihelion: the Cartesian style (the default) writes its state "
       "instead\n"},
      {"hyperbola past 2 pi", Changed(Changed(good, ELine(1), 0, "1.5"), QTpLine(1), 4, "2455000.5"),
       "orbclone: 'x.KRT': record 1 (line 6, '67p1      006299'): e is 1.5 and the mean anomaly n |epoch - T| is "
       "10.1125704202815752753 rad, 2 pi or more: Mercury6's cometary style takes it modulo 2 pi and starts the "
       "body elsewhere: the Cartesian style (the default) writes its state instead\n"},
      {"hyperbola within 2 pi", Changed(good, ELine(1), 0, "1.5"), ""},
      {"1 - e = 5e-5", Changed(good, ELine(2), 0, "0.99995"),
       "orbclone: 'x.KRT': record 2 (line 10, '67p2      009935'): 1 - e is 5.00000000000000227249e-05, below "
       "1e-4: Mercury6's cometary style loses the small mean anomaly's last digits (metres to kilometres): the "
       "Cartesian style (the default) writes its state instead\n"},
      {"1 - e = 2e-4", Changed(good, ELine(2), 0, "0.9998"), ""},
      {"the first of two", Changed(Changed(good, ELine(2), 0, "1"), ELine(1), 0, "0.99999"),
       "orbclone: 'x.KRT': record 1 (line 6, '67p1      006299'): 1 - e is"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    WriteBytes("x.KRT", c.bytes);
    std::filesystem::remove("small.in");
    const Ran cometary = Export(Cometary(Options("x.KRT", "mercury", "small.in")));
    if (*c.err == '\0') {
      EXPECT_EQ(cometary.status, kExitWritten) << cometary.err;
    } else {
      EXPECT_EQ(cometary.status, kExitFailed);
      EXPECT_EQ(cometary.err.substr(0, std::strlen(c.err)), c.err);
      EXPECT_EQ(std::count(cometary.err.begin(), cometary.err.end(), '\n'), 1);
      EXPECT_FALSE(fs::exists("small.in"));
    }
    const Ran cartesian = Export(Options("x.KRT", "mercury"));
    EXPECT_EQ(cartesian.status, kExitWritten) << cartesian.err;
  }
}

// Guards --output-dir: small.in and the files of a run beside it (big.in with its
// epoch line, param.in with the central mass and the epoch as the start time,
// files.in), the folder made when missing; a folder's name that is a file is
// refused with nothing written, and a refused record leaves no folder made.
TEST(ExportCommand, MercuryOutputDirWritesTheRunsFiles) {
  TempWorkdir dir;
  WriteBytes("67p_3.KRT", ReadBytes(kData / "67p_3.KRT"));
  ExportOptions options = Options("67p_3.KRT", "mercury");
  options.output_dir = "run";
  options.output_path = "run/small.in";
  options.gm = kGaussK * kGaussK;
  const Ran ran = Export(options);
  ASSERT_EQ(ran.status, kExitWritten) << ran.err;
  EXPECT_EQ(ran.out, "");
  const std::string mass = MercuryCentralMassText(kGaussK * kGaussK / kMercuryK2);
  EXPECT_EQ(ran.err, "orbclone: wrote run/small.in, big.in (no big bodies), param.in and files.in beside it: 3 bodies "
                     "in Mercury6's Cartesian style (ecliptic J2000, au and au/d), epoch JD 2457305.5; central mass "
                     "(solar) " + mass + " in param.in\n");
  EXPECT_EQ(ReadBytes("run/big.in"), MercuryBigInText(2457305.5L));
  EXPECT_EQ(ReadBytes("run/param.in"), MercuryParamInText(2457305.5L, mass));
  EXPECT_EQ(ReadBytes("run/files.in"), std::string(kMercuryFilesIn));
  EXPECT_EQ(ReadBytes("run/small.in").substr(0, 20), ")O+_06 Small-body in");
  EXPECT_NE(ReadBytes("run/small.in").find("central mass (solar) = " + mass + " in param.in"), std::string::npos);

  WriteBytes("plain", "a file\n");
  options.output_dir = "plain";
  options.output_path = "plain/small.in";
  const Ran refused = Export(options);
  EXPECT_EQ(refused.status, kExitFailed);
  EXPECT_EQ(refused.err, "orbclone: cannot write plain: Not a directory\n");
  EXPECT_EQ(ReadBytes("plain"), "a file\n");

  WriteBytes("bad.KRT", Changed(ReadBytes("67p_3.KRT"), ELine(1), 0, "-1"));
  options.clone_file = "bad.KRT";
  options.output_dir = "new";
  options.output_path = "new/small.in";
  EXPECT_EQ(Export(options).status, kExitFailed);
  EXPECT_FALSE(fs::exists("new"));
}

// Guards the commit of --output-dir's files as one: an export that fails leaves
// none of the four new and an older run's files as they were, with no temporary
// or kept copy beside them, whether it fails at a record (after big.in, param.in
// and files.in were written to their temporaries), at a companion's name, or at
// the last rename (small.in's, once the others are in place: they go back).
// Faults guarded: a new big.in or param.in beside an older small.in, an older
// file lost, a hidden file left in the folder.
TEST(ExportCommand, MercuryOutputDirFailsWithTheOlderRunUntouched) {
  TempWorkdir dir;
  const std::string good = ReadBytes(kData / "67p_3.KRT");
  WriteBytes("67p_3.KRT", good);
  WriteBytes("bad.KRT", Changed(good, ELine(2), 0, "-1"));  // the last record refused
  const char* const names[] = {"big.in", "param.in", "files.in", "small.in"};
  // What the folder holds: each name's bytes ("<folder>" for a folder), hidden names too.
  const auto listing = [] {
    std::string all;
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator("run")) entries.push_back(entry.path().filename().string());
    std::sort(entries.begin(), entries.end());
    for (const std::string& name : entries) {
      all += name + "=" + (fs::is_directory("run/" + name) ? std::string("<folder>") : ReadBytes("run/" + name)) + ";";
    }
    return all;
  };
  struct Case {
    const char* what;
    const char* clone_file;
    const char* folder_at;     // a folder put under this name first ("": none)
    bool folder_at_last;       // small.in made a folder between the renames
    const char* err;           // stderr's line
  };
  const Case cases[] = {
      {"a refused record", "bad.KRT", "", false, "orbclone: 'bad.KRT': record 2 (line 10, '67p2      00"},
      {"a companion's name is a folder", "67p_3.KRT", "param.in", false,
       "orbclone: cannot write run/param.in: Is a directory\n"},
      {"the last rename fails", "67p_3.KRT", "", true, "orbclone: cannot write run/small.in: Is a directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("run");
    fs::create_directory("run");
    for (const char* name : names) WriteBytes(std::string("run/") + name, std::string("older ") + name);
    if (*c.folder_at != '\0') {
      fs::remove(std::string("run/") + c.folder_at);
      fs::create_directory(std::string("run/") + c.folder_at);
    }
    const std::string before = listing();
    if (c.folder_at_last) {
      SetBetweenPairRenamesForTesting([] {
        fs::remove("run/small.in");
        fs::create_directory("run/small.in");
      });
    }
    ExportOptions options = Options(c.clone_file, "mercury", "run/small.in");
    options.output_dir = "run";
    const Ran ran = Export(options);
    SetBetweenPairRenamesForTesting(nullptr);
    EXPECT_EQ(ran.status, kExitFailed);
    EXPECT_EQ(ran.err.substr(0, std::strlen(c.err)), c.err);
    EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 1) << ran.err;
    // The older run as it was (but the small.in the hook replaced by a folder).
    const std::string want =
        c.folder_at_last ? std::string("big.in=older big.in;files.in=older files.in;param.in=older param.in;"
                                       "small.in=<folder>;")
                         : before;
    EXPECT_EQ(listing(), want);
  }
  // And the run written whole over the older one.
  fs::remove_all("run");
  fs::create_directory("run");
  for (const char* name : names) WriteBytes(std::string("run/") + name, "older");
  ExportOptions options = Options("67p_3.KRT", "mercury", "run/small.in");
  options.output_dir = "run";
  ASSERT_EQ(Export(options).status, kExitWritten);
  EXPECT_EQ(ReadBytes("run/files.in"), std::string(kMercuryFilesIn));
  EXPECT_EQ(ReadBytes("run/small.in").substr(0, 20), ")O+_06 Small-body in");
  EXPECT_EQ(std::distance(fs::directory_iterator("run"), fs::directory_iterator()), 4);
}

// Guards the states' switches, read back: --sun-state adds the Sun's state to
// each heliocentric state (one rounding per component: the same bits as
// ShiftedState), --units km multiplies by the kilometre factors (KilometreState,
// after the shift), --time adds the epoch (or JD - 2400000.5) after the code; the
// note lines say what the columns alone do not, and the CSV stays unchanged
// without them.
TEST(ExportCommand, StatesSwitchesReadBack) {
  TempWorkdir dir;
  MakeCloneFile("apophis_7.txt", "apo.KRT", 30);
  CloneRecords records;
  std::string error;
  ASSERT_TRUE(ReadCloneRecords("apo.KRT", records, error)) << error;
  const CartesianState sun{-0.0071L, 0.0012L, 0.00017L, -2.9e-6L, -6.5e-6L, 1.1e-7L};
  struct Case {
    bool with_sun;
    StateUnits units;
    TimeColumn time;
    ReferenceFrame frame;
    std::vector<std::string> notes;  // the lines before the column names
    const char* columns;
  };
  const std::string sun_text = "-0.00710000000000000000016,0.00120000000000000000001,0.000169999999999999999997,"
                               "-2.90000000000000000008e-06,-6.49999999999999999993e-06,1.10000000000000000001e-07";
  const Case kCases[] = {
      {true, StateUnits::kAu, TimeColumn::kNone, ReferenceFrame::kEquatorial,
       {"# orbclone export of apo.KRT: barycentric states (heliocentric plus the Sun's state " + sun_text +
            ", au and au/d); ICRF axes, GM 0.000295912208284119509997 au^3/d^2, epoch JD 2454733.5 (TDB)",
        "# units: x y z au, vx vy vz au/d; a1 a2 a3 au/d^2"},
       "name,code,x,y,z,vx,vy,vz,a1,a2,a3"},
      {false, StateUnits::kKm, TimeColumn::kJd, ReferenceFrame::kEcliptic,
       {"# orbclone export of apo.KRT: heliocentric states; ecliptic J2000, GM 0.000295912208284119509997 au^3/d^2, "
        "epoch JD 2454733.5 (TDB)",
        "# units: x y z km, vx vy vz km/s (1 au = 149597870.7 km, 1 d = 86400 s); a1 a2 a3 au/d^2"},
       "name,code,jdtdb,x,y,z,vx,vy,vz,a1,a2,a3"},
      {true, StateUnits::kKm, TimeColumn::kMjd, ReferenceFrame::kEcliptic, {}, "name,code,mjdtdb,x,y,z,vx,vy,vz,a1,a2,a3"},
      {false, StateUnits::kAu, TimeColumn::kMjd, ReferenceFrame::kEcliptic, {},
       "name,code,mjdtdb,x,y,z,vx,vy,vz,a1,a2,a3"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.columns);
    ExportOptions options = Options("apo.KRT", "states");
    if (c.with_sun) options.sun_state = sun;
    options.units = c.units;
    options.time = c.time;
    options.frame = c.frame;
    const Ran ran = Export(options);
    ASSERT_EQ(ran.status, kExitWritten) << ran.err;
    const std::vector<std::string> lines = Lines(ran.out);
    const std::size_t notes = c.with_sun || c.units == StateUnits::kKm ? 2 : 0;
    ASSERT_EQ(lines.size(), notes + 1 + records.size());
    if (!c.notes.empty()) {
      EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 2), c.notes);
    }
    for (std::size_t k = 0; k < notes; ++k) EXPECT_EQ(lines[k][0], '#');
    EXPECT_EQ(lines[notes], c.columns);
    const std::vector<std::vector<std::string>> rows = CsvRows(ran.out.substr(ran.out.find(c.columns)));
    const std::size_t x = c.time == TimeColumn::kNone ? 2 : 3;
    for (std::size_t k = 0; k < records.size(); ++k) {
      const std::vector<std::string>& row = rows[k + 1];
      CartesianState s;
      std::int32_t status = 0;
      StateFromElements(ElementsOfRecord(records, k), records.epoch(), kGmSun, c.frame, s, status);
      if (c.with_sun) s = ShiftedState(s, sun);
      if (c.units == StateUnits::kKm) s = KilometreState(s);
      const Real want[] = {s.x, s.y, s.z, s.vx, s.vy, s.vz};
      for (std::size_t j = 0; j < 6; ++j) ASSERT_TRUE(SameBits(ReadBack(row[x + j]), want[j])) << k << " " << j;
      if (c.time == TimeColumn::kJd) {
        EXPECT_TRUE(SameBits(ReadBack(row[2]), records.epoch()));
      }
      if (c.time == TimeColumn::kMjd) {
        EXPECT_TRUE(SameBits(ReadBack(row[2]), records.epoch() - 2400000.5L));
      }
    }
    if (c.units == StateUnits::kKm) {
      EXPECT_NE(ran.err.find(", km and km/s), epoch"), std::string::npos) << ran.err;
    }
    if (c.with_sun) {
      EXPECT_NE(ran.err.find(" barycentric states (the heliocentric ones plus"), std::string::npos);
    }
  }
}

// Guards --format state-covariance: the nominal state and its covariance of the
// input file given, the same values as StateAndCovariance (read back to the same
// 80 bits; with km, KilometreCovariance's), labelled rows in the covariance's
// order with the A rows n varies; and its refusals: a clone file whose record 0 or
// epoch is another solution's (its covariance would be that other orbit's), and
// an input that cannot be read.
TEST(ExportCommand, StateCovarianceIsTheInputsStateAndItsCovariance) {
  TempWorkdir dir;
  const std::string samples = std::string(ORBCLONE_SOURCE_DIR) + "/samples/";
  MakeCloneFile("apophis_7.txt", "apo.KRT", 5);
  for (const StateUnits units : {StateUnits::kAu, StateUnits::kKm}) {
    ExportOptions options = Options("apo.KRT", "state-covariance");
    options.input_path = samples + "apophis_7.txt";
    options.frame = ReferenceFrame::kEquatorial;
    options.units = units;
    const Ran ran = Export(options);
    ASSERT_EQ(ran.status, kExitWritten) << ran.err;
    ExportSolution solution;
    std::string error;
    ASSERT_TRUE(ReadExportSolution(*options.input_path, kGmSun, ReferenceFrame::kEquatorial, solution, error));
    ASSERT_EQ(solution.n, 7);
    Matrix covariance = solution.covariance;
    CartesianState s = solution.state;
    if (units == StateUnits::kKm) {
      KilometreCovariance(covariance);
      s = KilometreState(s);
    }
    const std::vector<std::string> lines = Lines(ran.out);
    ASSERT_EQ(lines.size(), 3u + 1 + 1 + 7);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(lines[static_cast<std::size_t>(k)][0], '#');
    const std::vector<std::vector<std::string>> rows = CsvRows(ran.out.substr(ran.out.find("row,")));
    EXPECT_EQ(rows[0], (std::vector<std::string>{"row", "x", "y", "z", "vx", "vy", "vz", "a2"}));
    EXPECT_EQ(rows[1][0], "state");
    const Real state[] = {s.x, s.y, s.z, s.vx, s.vy, s.vz, solution.nominal.a2};
    for (std::size_t j = 0; j < 7; ++j) EXPECT_TRUE(SameBits(ReadBack(rows[1][j + 1]), state[j]));
    for (int r = 1; r <= 7; ++r) {
      EXPECT_EQ(rows[static_cast<std::size_t>(r) + 1][0], rows[0][static_cast<std::size_t>(r)]);
      for (int c = 1; c <= 7; ++c) {
        ASSERT_TRUE(SameBits(ReadBack(rows[static_cast<std::size_t>(r) + 1][static_cast<std::size_t>(c)]),
                             covariance(r, c)));
      }
    }
    EXPECT_NE(ran.err.find(": the heliocentric state of the nominal orbit of '" + samples +
                           "apophis_7.txt' and its 7 x 7 covariance (ICRF axes"),
              std::string::npos)
        << ran.err;
  }
  struct Case {
    const char* input;
    const char* err_start;
  };
  const Case kCases[] = {
      {"eros_6.txt", "orbclone: 'apo.KRT' has the epoch JD 2454733.5, not the epoch JD 2453311.5 of the nominal "
                     "orbit of '"},
      {"nowhere.txt", "orbclone: cannot read input file '"},
  };
  for (const Case& c : kCases) {
    ExportOptions options = Options("apo.KRT", "state-covariance", "cov.csv");
    options.input_path = samples + c.input;
    const Ran ran = Export(options);
    EXPECT_EQ(ran.status, kExitFailed);
    EXPECT_EQ(ran.err.substr(0, std::strlen(c.err_start)), c.err_start);
    EXPECT_FALSE(fs::exists("cov.csv"));
  }
  // Another orbit at the same epoch: record 0 is not its nominal.
  WriteBytes("other.KRT", Changed(ReadBytes("apo.KRT"), QTpLine(0), 3, "0.9"));
  ExportOptions options = Options("other.KRT", "state-covariance");
  options.input_path = samples + "apophis_7.txt";
  const Ran ran = Export(options);
  EXPECT_EQ(ran.status, kExitFailed);
  EXPECT_EQ(ran.err.substr(0, 68), "orbclone: 'other.KRT': record 0 (line 2, 'apo0      009900'): is not");
  EXPECT_NE(ran.err.find("(its q is 0.899999999999999999978, the solution's "), std::string::npos) << ran.err;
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
  ExportSolution solution;
  if (options.format->needs_solution) {
    EXPECT_TRUE(ReadExportSolution(*options.input_path, options.gm, options.frame, solution, error)) << error;
    context.solution = &solution;
  }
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

// Guards the streaming: for every format, style and switch (the frames, the
// Sun's state, km, the time columns, Mercury's two styles, the state covariance),
// with 1 to 15 threads, the bytes of the whole-file export above, to standard
// output and to a file alike (and under --output-dir, the run's files beside
// small.in). Files of many chunks (20,001 records of 67P: six chunks of about
// 1 MiB; 3001 of Eros, which has no non-gravitational values): a block written
// out of order, a record formatted twice or not at all at a chunk's edge, a
// slot's text reused before it was written, the forces flag of Mercury's lines
// decided from a part of the file, an option read wrongly on a worker, each fails
// here.
// Under the sanitizers (ThreadSanitizer runs this in CI, within its minute) the
// thread counts of the issue alone, on a file of three chunks.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr std::int32_t kManyClones = 10000;
constexpr int kThreadCounts[] = {1, 3, 15};
#else
constexpr std::int32_t kManyClones = 20000;
constexpr int kThreadCounts[] = {1, 2, 3, 7, 15};
#endif

TEST(ExportCommand, EveryThreadCountWritesTheWholeFilesBytes) {
  TempWorkdir dir;
  MakeCloneFile("67p_9.txt", "many.KRT", kManyClones);
  MakeCloneFile("eros_6.txt", "eros.KRT", 3000);
  const std::string samples = std::string(ORBCLONE_SOURCE_DIR) + "/samples/";
  const CartesianState sun{-0.0071L, 0.0012L, 0.00017L, -2.9e-6L, -6.5e-6L, 1.1e-7L};
  struct Case {
    const char* file;
    const char* format;
    ReferenceFrame frame;
    std::function<void(ExportOptions&)> set;  // the switches (nullptr: none)
  };
  const Case kCases[] = {
      {"many.KRT", "states", ReferenceFrame::kEcliptic, nullptr},
      {"many.KRT", "states", ReferenceFrame::kEquatorial, nullptr},
      {"many.KRT", "states", ReferenceFrame::kEquatorial,
       [&](ExportOptions& o) {
         o.sun_state = sun;
         o.units = StateUnits::kKm;
         o.time = TimeColumn::kMjd;
       }},
      {"eros.KRT", "states", ReferenceFrame::kEcliptic, [](ExportOptions& o) { o.time = TimeColumn::kJd; }},
      {"many.KRT", "elements", ReferenceFrame::kEcliptic, nullptr},
      {"many.KRT", "mercury", ReferenceFrame::kEcliptic, nullptr},
      {"many.KRT", "mercury", ReferenceFrame::kEcliptic, [](ExportOptions& o) { o = Cometary(o); }},
      {"many.KRT", "mercury", ReferenceFrame::kEcliptic, [](ExportOptions& o) { o.gm = kGaussK * kGaussK; }},
      {"eros.KRT", "mercury", ReferenceFrame::kEcliptic, nullptr},
      {"eros.KRT", "mercury", ReferenceFrame::kEcliptic, [](ExportOptions& o) { o = Cometary(o); }},
      {"eros.KRT", "states", ReferenceFrame::kEcliptic, nullptr},
      {"many.KRT", "state-covariance", ReferenceFrame::kEquatorial,
       [&](ExportOptions& o) {
         o.input_path = samples + "67p_9.txt";
         o.sun_state = sun;
         o.units = StateUnits::kKm;
       }},
  };
  for (const Case& c : kCases) {
    ExportOptions options = Options(c.file, c.format);
    options.frame = c.frame;
    if (c.set) c.set(options);
    const std::string want = WholeFileExport(options);
    ASSERT_GT(want.size(), options.format->needs_solution ? 1000u : 3000u * 100);
    std::string beside_on_one_thread;
    for (const int threads : kThreadCounts) {
      SCOPED_TRACE(::testing::Message() << c.file << " " << c.format << " (case " << (&c - kCases) << "), "
                                        << threads << " threads");
      options.threads = threads;
      options.output_path.reset();
      options.output_dir.reset();
      const Ran ran = Export(options);
      ASSERT_EQ(ran.status, kExitWritten) << ran.err;
      EXPECT_TRUE(ran.out == want) << "standard output differs";
      options.output_path = "out.txt";
      ASSERT_EQ(Export(options).status, kExitWritten);
      EXPECT_TRUE(ReadBytes("out.txt") == want) << "the file differs";
      if ((options.format->options & 1u << kExportOutputDir) == 0) continue;
      options.output_dir = "run";
      options.output_path = "run/small.in";
      ASSERT_EQ(Export(options).status, kExitWritten);
      EXPECT_TRUE(ReadBytes("run/small.in") == want) << "small.in differs";
      const std::string beside = ReadBytes("run/big.in") + ReadBytes("run/param.in") + ReadBytes("run/files.in");
      if (threads == 1) beside_on_one_thread = beside;
      EXPECT_EQ(beside, beside_on_one_thread) << "big.in, param.in or files.in differs";
    }
  }
}

// Guards Mercury's doubles, in both styles by the one check: a value written that
// its double cannot hold (beyond its range: "inf"; a q below the least double:
// "0", no conic; in the Cartesian style a coordinate or velocity beyond it, and a
// position whose doubles are all 0, the body at the centre) is refused with the
// record, exit 1, nothing written; the header's epoch the same way. Values near
// the edges that a double holds pass; a tp the Cartesian style does not write
// need not be a double.
TEST(ExportCommand, MercuryRefusesWhatADoubleCannotHold) {
  TempWorkdir dir;
  const std::string good = ReadBytes(kData / "67p_3.KRT");
  // Record 1's line `line` (2 to 4: file lines 7 to 9; 1: the header, line 1)
  // with word `word` made `to`.
  const auto with = [&](std::size_t line, std::size_t word, const std::string& to) {
    return Changed(good, line == 1 ? 1 : 5 + line, word, to);
  };
  // A record's value that a double cannot hold: the text of the fault, its value
  // as the program reads the word.
  const auto refused = [](const char* name, const char* word, const char* as) {
    return std::string("record 1 (line 6, '67p1      006299'): ") + name + " is " + ExactNumberText(ParseNumber(word)) +
           (std::string(as) == "0" ? ", below the least double above 0" : ", beyond the range of a double") +
           " (Mercury6 reads doubles: it would be written as " + as + ")\n";
  };
  // The Cartesian style's faults of record 1 of `bytes`: its state as the export
  // makes it (the same conversion), a coordinate beyond a double, or the position
  // all below the least double.
  const auto state_of_record_1 = [](const std::string& bytes) {
    WriteBytes("state.KRT", bytes);
    CloneRecords records;
    std::string error;
    EXPECT_TRUE(ReadCloneRecords("state.KRT", records, error)) << error;
    CartesianState state;
    std::int32_t status = -1;
    StateFromElements(ElementsOfRecord(records, 1), records.epoch(), kGmSun, ReferenceFrame::kEcliptic, state,
                      status);
    EXPECT_EQ(status, 0);
    return state;
  };
  const CartesianState far = state_of_record_1(with(3, 3, "2.0E+400"));
  const CartesianState near = state_of_record_1(with(3, 3, "1.0E-400"));
  const std::string record_1 = "record 1 (line 6, '67p1      006299'): ";
  const std::string x_refused = record_1 + "x is " + ExactNumberText(far.x) +
                                ", beyond the range of a double (Mercury6 reads doubles: it would be written as inf)\n";
  const std::string position_refused =
      record_1 + "the position is " + ExactNumberText(std::sqrt(near.x * near.x + near.y * near.y + near.z * near.z)) +
      " au from the centre, below the least double above 0 (Mercury6 reads doubles: it would be written as 0 0 0)\n";
  const std::string epoch_refused = "has the epoch JD " + ExactNumberText(-ParseNumber("-1.0E+400")) +
                                    ", beyond the range of a double (Mercury6 reads doubles: ep= would be inf)\n";
  struct Case {
    std::string bytes;
    MercuryStyle style;
    int status;
    std::string err;  // the end of stderr's line
  };
  constexpr MercuryStyle kCometaryStyle = MercuryStyle::kCometary;
  constexpr MercuryStyle kCartesianStyle = MercuryStyle::kCartesian;
  const Case cases[] = {
      {with(3, 3, "1.0E-400"), kCometaryStyle, kExitFailed, refused("q", "1.0E-400", "0")},
      {with(3, 3, "2.0E+400"), kCometaryStyle, kExitFailed, refused("q", "2.0E+400", "inf")},
      {with(3, 4, "-3.0E+4000"), kCometaryStyle, kExitFailed, refused("tp", "-3.0E+4000", "-inf")},
      {with(4, 1, "1.5E+309"), kCometaryStyle, kExitFailed, refused("a2", "1.5E+309", "inf")},
      {with(1, 0, "-1.0E+400"), kCometaryStyle, kExitFailed, epoch_refused},
      {with(3, 3, "1.0E-400"), kCartesianStyle, kExitFailed, position_refused},
      {with(3, 3, "2.0E+400"), kCartesianStyle, kExitFailed, x_refused},
      {with(4, 1, "1.5E+309"), kCartesianStyle, kExitFailed, refused("a2", "1.5E+309", "inf")},
      {with(1, 0, "-1.0E+400"), kCartesianStyle, kExitFailed, epoch_refused},
      // Held by a double: the least normal q, a large tp, a tiny a1 (0 is fine for it).
      {with(3, 3, "2.3E-308"), kCometaryStyle, kExitWritten, ""},
      {with(3, 4, "1.0E+300"), kCometaryStyle, kExitWritten, ""},
      {with(4, 0, "1.0E-400"), kCometaryStyle, kExitWritten, ""},
      {with(3, 4, "-3.0E+4000"), kCartesianStyle, kExitWritten, ""},
      {with(4, 0, "1.0E-400"), kCartesianStyle, kExitWritten, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    WriteBytes("odd.KRT", c.bytes);
    for (const char* output : {"small.in", "-"}) {
      std::filesystem::remove("small.in");
      const ExportOptions options = Options("odd.KRT", "mercury", output);
      const Ran ran = Export(c.style == kCometaryStyle ? Cometary(options) : options);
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
  const auto changed = [&](std::size_t line, std::size_t word, const std::string& to) {
    return Changed(good, line, word, to);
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
