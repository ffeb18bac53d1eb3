// OrbFit element files and mpc_orb.json the import must refuse, and the choice of
// one object among several: one clear line, exit status 1, no output file.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "import/answer_import.h"
#include "import/import_support.h"

namespace {

std::string ProviderPath(const std::string& name) { return std::string(ORBCLONE_TEST_DATA) + "/providers/" + name; }
std::string ProviderText(const std::string& name) { return ReadBytes(ProviderPath(name)); }

// The text with the first `from` replaced by `to` (which must be there).
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The text without its lines that start with `start`.
std::string WithoutLines(const std::string& text, const std::string& start) {
  std::string out;
  std::size_t k = 0;
  while (k < text.size()) {
    const std::size_t end = text.find('\n', k);
    const std::string line = text.substr(k, end == std::string::npos ? std::string::npos : end - k + 1);
    if (line.rfind(start, 0) != 0) out += line;
    if (end == std::string::npos) break;
    k = end + 1;
  }
  return out;
}

// 2062's mpc_orb.json changed as JSON.
std::string Mpc(const std::function<void(Json&)>& change) {
  Json j = Json::parse(ProviderText("2062_mpcorb_v07.json"));
  change(j);
  return j.dump();
}

struct Refusal {
  const char* what;
  std::string text;
  const char* message;  // a piece of the error line
};

std::vector<Refusal> Refusals() {
  const std::string yr4 = ProviderText("2024YR4.ke1");
  const std::string apophis = ProviderText("99942.ke1");
  const std::string body = yr4.substr(yr4.find("2024YR4\n"));
  return {
      // What a server sends for an object it does not know.
      {"an empty file", "", "the answer is empty"},
      {"the look-up's empty list", "[]", "what the Minor Planet Center sends for a designation it does not know"},
      // Truncated downloads: no half-read object is imported.
      {"cut in the header", yr4.substr(0, 60), "no END_OF_HEADER line (a truncated file?)"},
      {"cut after the name", yr4.substr(0, yr4.find("! Keplerian")), "has no elements (no KEP, EQU, COM or CAR line"},
      {"cut in the covariance", yr4.substr(0, yr4.find(" COV  -2.698")),
       "holds 3 values, but a solution of 6 parameters has 21 (the upper triangle, row by row); a truncated file?"},
      {"cut in the KEP line", yr4.substr(0, yr4.find(" 271.36")), "the KEP line of 2024YR4 (line 7) holds 3 values, not 6"},
      {"no covariance", WithoutLines(yr4, " COV"), "has no covariance (no COV lines"},
      // The covariance's length must be that of the solution's dimension.
      {"one value too many", Replaced(yr4, " COV   6.761349023292995E-11", " COV 1.0E-20 6.761349023292995E-11"),
       "holds 22 values, but a solution of 6 parameters has 21"},
      {"a 7-parameter covariance with LSP 6", Replaced(apophis, "LSP   1  2    7    2", "LSP   0  0    6"),
       "holds 28 values, but a solution of 6 parameters has 21"},
      {"not positive definite", Replaced(yr4, "6.761349023292995E-11", "-6.761349023292995E-11"),
       "(KEP a e i node peri M) is not positive definite"},
      {"a value that is no number", Replaced(yr4, "3.4081591689601", "3.40815916896O1"),
       "the KEP line of 2024YR4 (line 7): value 3 is not a decimal number: \"3.40815916896O1\""},
      // The kinds of elements, the frame and the time scale the input file takes.
      {"an unknown element kind", Replaced(yr4, " KEP ", " ATT "), "of a kind the import does not know: 'ATT' (line 7"},
      {"two element lines", Replaced(yr4, " MJD ", " EQU 1 0.1 0.1 0.1 0.1 10\n MJD "), "has two element lines"},
      {"an equatorial reference system", Replaced(yr4, "ECLM J2000", "EQUM J2000"),
       "in the reference system 'EQUM J2000', not ECLM J2000"},
      {"no epoch", WithoutLines(yr4, " MJD"), "has no epoch (no MJD line"},
      {"an epoch in UTC", Replaced(yr4, "61000.000000000 TDT", "61000.000000000 UTC"), "in the time scale UTC, not TDT or TDB"},
      {"another format", Replaced(yr4, "'OEF2.0'", "'OEF1.1'"), "the file's format is 'OEF1.1'"},
      {"a catalogue of one-line records", Replaced(yr4, "'ML'", "'1L'"), "one-line records (rectype '1L'"},
      {"a record before any name", Replaced(yr4, "END_OF_HEADER\n2024YR4\n", "END_OF_HEADER\n"),
       "the KEP line (line 6) comes before any object's name"},
      {"a record twice", Replaced(yr4, " MAG ", " MJD 61000.0 TDT\n MAG "), "has two MJD lines"},
      // Non-gravitational models and their parameters.
      {"an unknown model", Replaced(apophis, "LSP   1  2    7    2", "LSP   2  3    7    2"),
       "LSP model 2 with 3 parameters) is not one the import knows"},
      {"a dimension without its parameters", Replaced(apophis, "LSP   1  2    7    2", "LSP   1  2    7"),
       "gives the dimension 7 but 0 solved-for parameters"},
      {"a fixed non-zero A2", Replaced(apophis, "LSP   1  2    7    2", "LSP   1  2    6"),
       "A2 = -2.90010329254113E-04 (1e-10 au/d^2) of 99942 is in the model but not solved for"},
      {"NGR missing", WithoutLines(apophis, " NGR"), "has 0 NGR values, but its model has 2 parameters"},
      {"an estimated A2 of 0", Replaced(apophis, "-2.90010329254113E-04", "0.0E+00"), "the input file takes a 0 as an absent"},
      // Elements that make no orbit of their kind.
      {"KEP of e >= 1", Replaced(yr4, "6.6147231358488334E-01", "1.2E+00"), "make no ellipse (a > 0 and 0 <= e < 1)"},
      {"several objects, none chosen", yr4 + body + apophis.substr(apophis.find("99942\n")),
       "the file holds 3 objects (2024YR4, 2024YR4, 99942): choose one with --object NAME"},
      // mpc_orb.json.
      {"neither COM nor CAR", Mpc([](Json& j) { j.erase("COM"); j.erase("CAR"); }),
       "holds neither a COM nor a CAR block (its KEP block is not read)"},
      {"no epoch in epoch_data", Mpc([](Json& j) { j["epoch_data"].erase("epoch"); }), "the file has no epoch"},
      {"an equatorial plane", Mpc([](Json& j) { j["system_data"]["refsys"] = "Equatorial"; }),
       "in the Equatorial plane (system_data.refsys)"},
      {"another obliquity", Mpc([](Json& j) { j["system_data"]["EclipticObliquityArcseconds"] = "84381.406"; }),
       "obliquity 84381.406 arcseconds"},
      {"an epoch in UTC", Mpc([](Json& j) { j["epoch_data"]["timesystem"] = "UTC"; }), "in the time scale UTC"},
      {"a covariance entry missing", Mpc([](Json& j) { j["COM"]["covariance"]["cov35"] = nullptr; }),
       "the COM block's covariance cov35 is missing (its 7 coefficients need cov00 to cov66)"},
      {"a coefficient missing", Mpc([](Json& j) { j["COM"]["coefficient_names"][3] = "omega"; }),
       "the COM block's coefficient_names lack node"},
      {"values and names of two lengths", Mpc([](Json& j) { j["COM"]["coefficient_values"].erase(6); }),
       "coefficient_values hold 6 values for 7 names"},
      {"the look-up's answer of two orbits", "[{\"mpc_orb\": [" + ProviderText("2062_mpcorb_v07.json") + ", " +
                                                  ProviderText("2062_mpcorb_v07.json") + "]}, 200]",
       "the file holds 2 objects (2062 Aten (1976 AA), 2062 Aten (1976 AA))"},
  };
}

// Guards: a truncated or malformed file imported in part, a covariance of another
// dimension taken for this one, another frame or time scale taken silently, a
// refusal without its reason or over several lines.
TEST(ProviderRefusals, OneLineAndNoFile) {
  for (const Refusal& c : Refusals()) {
    SCOPED_TRACE(c.what);
    TempWorkdir dir;
    WriteBytes("answer", c.text);
    const CommandRun run = RunImport({"answer", "--output", "out.txt"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.err.rfind("orbclone: answer: ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_TRUE(run.out.empty());
    EXPECT_FALSE(std::filesystem::exists("out.txt"));
  }
}

// A parameter of the model that is not solved for is not varied: 99942's area-to-
// mass ratio, made 0.3 m^2/t but still not solved for, stays out of the covariance
// with a note. Guards such a parameter varied, or the file refused for it.
TEST(ProviderRefusals, ParameterNotSolvedForIsNotVaried) {
  TempWorkdir dir;
  WriteBytes("answer", Replaced(ProviderText("99942.ke1"), "NGR   0.00000000000000E+00", "NGR   3.0E-01"));
  const CommandRun run = RunImport({"answer", "--output", "out.txt"});
  EXPECT_EQ(run.status, 0) << run.err;
  for (const char* note : {"the area-to-mass ratio 3.0E-01 m^2/t is in the model but not solved for: the input file "
                           "has no place for it",
                           "wrote out.txt: 7 parameters (e q tp node peri i A2)"}) {
    EXPECT_NE(run.err.find(note), std::string::npos) << note << "\n" << run.err;
  }
}

struct Choice {
  const char* file;
  const char* object;  // --object, nullptr for none
  const char* outcome;  // a piece of the caption written, or of the error line
  int status;
};

// --object picks one of several (by its name, blanks, case and parentheses aside),
// and for a file of one checks that it is that object; the database's answer
// answers to its number, name and designations. Guards: the first object taken
// silently, a choice ignored, a name matched by a part of it.
TEST(ProviderRefusals, ObjectPicksOneOfSeveral) {
  const Choice kChoices[] = {
      {"providers/synthetic_com.oef", nullptr, "the file holds 2 objects (C2099A1, C2099B2): choose one with --object", 1},
      {"providers/synthetic_com.oef", "C/2099 B2", "C2099B2, OrbFit element file (OEF 2.0) COM", 0},
      {"providers/synthetic_com.oef", "c2099a1", "C2099A1, OrbFit element file (OEF 2.0) COM", 0},
      {"providers/synthetic_com.oef", "C2099", "the file holds no object C2099 (it holds 2: C2099A1, C2099B2)", 1},
      {"providers/2024YR4.ke1", "2024 YR4", "2024YR4, OrbFit element file", 0},
      {"providers/2024YR4.ke1", "99942", "the file holds no object 99942 (it holds 2024YR4)", 1},
      {"providers/synthetic_2062_answer.json", "(2062)", "2062 Aten (1976 AA), mpc_orb.json", 0},
      {"providers/synthetic_2062_answer.json", "1976 AA", "2062 Aten (1976 AA), mpc_orb.json", 0},
      {"providers/2062_mpcorb_v07.json", "Apophis", "the file holds no object Apophis (it holds 2062 Aten (1976 AA))", 1},
      {"sbdb/433_phys.json", "Eros", "433 Eros (A898 PA), orbit 659", 0},
      {"sbdb/433_phys.json", "A898 PA", "433 Eros (A898 PA), orbit 659", 0},
      {"sbdb/433_phys.json", "433", "433 Eros (A898 PA), orbit 659", 0},
      {"sbdb/433_phys.json", "434", "the file holds no object 434 (it holds 433 Eros (A898 PA))", 1},
  };
  for (const Choice& c : kChoices) {
    SCOPED_TRACE(std::string(c.file) + " " + (c.object ? c.object : "(none)"));
    TempWorkdir dir;
    std::vector<std::string> args = {std::string(ORBCLONE_TEST_DATA) + "/" + c.file, "--output", "out.txt"};
    if (c.object) args.insert(args.end(), {"--object", c.object});
    const CommandRun run = RunImport(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    const std::string where = c.status == 0 ? ReadBytes("out.txt") : run.err;
    EXPECT_NE(where.find(c.outcome), std::string::npos) << where;
    EXPECT_EQ(std::filesystem::exists("out.txt"), c.status == 0);
  }
}

// The notes say what the conversion did: the epoch's rule and time scale, the
// conversion, A2's unit, the marginal of a removed parameter, H rounded to its
// columns. Guards a silent change of units or a removal without a word.
TEST(ProviderRefusals, NotesSayWhatWasDone) {
  struct NoteCase {
    const char* file;
    std::vector<std::string> notes;
  };
  const NoteCase kCases[] = {
      {"99942.ke1",
       {"the epoch MJD 61000.000000000 TDT is JD 2461000.5 (JD = MJD + 2400000.5, exactly); TT is taken "
        "as TDB (the two differ by less than 2 ms)",
        "A2 is given in units of 1e-10 au/d^2: its value, row and column are multiplied by 1e-10 "
        "(-2.90010329254113E-04 -> -2.90010329254113E-14 au/d^2)",
        "KEP elements converted to e q tp node peri i", "H 18.893 is written as 18.89",
        "wrote out.txt: 7 parameters (e q tp node peri i A2), epoch JD 2461000.5"}},
      {"synthetic_kep8.ke1",
       {"the area-to-mass ratio is estimated but the input file has no place for it: its row and column are removed "
        "(the rest is its exact marginal)",
        "wrote out.txt: 7 parameters (e q tp node peri i A2)"}},
      {"2062_mpcorb_v07.json",
       {"yarkovsky is estimated but the file does not state its unit (the mpc_orb schema leaves it undefined): its "
        "row and column are removed (the rest is its exact marginal)",
        "a and M0 derived", "wrote out.txt: 6 parameters (e q tp node peri i), epoch JD 2459800.5"}},
      {"synthetic_2062_answer.json", {"yarkovsky is given in units of 1e-10 au/d^2", "7 parameters"}},
      {"synthetic_2062_car.json", {"CAR state converted to e q tp node peri i with GM = k^2"}},
      {"synthetic_equ6.eq1", {"EQU elements converted to e q tp node peri i"}},
      // An epoch at the middle of the arc has more digits than line 1 holds.
      {"synthetic_middle.ke0",
       {"the epoch JD 2460600.623456789 has more digits than line 1 holds before the diameter's columns (14 "
        "characters): JD 2460600.623457 is written, 0.0182 s later",
        "epoch JD 2460600.623457"}},
  };
  for (const NoteCase& c : kCases) {
    SCOPED_TRACE(c.file);
    TempWorkdir dir;
    const CommandRun run = RunImport({ProviderPath(c.file), "--output", "out.txt"});
    EXPECT_EQ(run.status, 0) << run.err;
    for (const std::string& note : c.notes) EXPECT_NE(run.err.find(note), std::string::npos) << note << "\n" << run.err;
  }
}

}  // namespace
