// Answers the import must refuse: one clear line, exit status 1, no output file,
// and an older file of that name left as it was.
#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "import/import_support.h"

namespace {

struct BadCase {
  const char* what;
  std::string answer;    // the JSON text
  const char* message;   // a piece of the error line
};

// `ascii` in UTF-16, little end first (or big), after the byte-order mark `mark`.
std::string Utf16(std::string_view ascii, std::string_view mark, bool big_end_first = false) {
  std::string out(mark);
  for (const char c : ascii) {
    out += big_end_first ? std::string{'\0', c} : std::string{c, '\0'};
  }
  return out;
}

std::string Truncated(const std::string& name, std::size_t keep) { return AnswerText(name).substr(0, keep); }

// Eros's answer with the covariance's element `name` set to `value`.
std::string ErosWithElement(const char* name, const char* value) {
  return Changed("433_phys.json", [&](Json& j) {
    for (Json& element : j["orbit"]["covariance"]["elements"]) {
      if (element["name"] == name) element["value"] = value;
    }
  });
}

// The answer's JSON text with `extra` put right after the first `anchor` that
// follows `from` (a DOM cannot hold a repeated key: the text is changed).
std::string Inserted(const std::string& text, const std::string& from, const std::string& anchor,
                     const std::string& extra) {
  const std::size_t at = text.find(anchor, text.find(from)) + anchor.size();
  return text.substr(0, at) + extra + text.substr(at);
}

std::vector<BadCase> BadCases() {
  const std::string eros = Changed("433_phys.json", [](Json&) {});
  const std::size_t eros_size = AnswerText("433_phys.json").size();
  return {
      // What a server sends for an object it does not know: nothing.
      {"empty", "", "the answer is empty: this is what the servers send for an object they do not know"},
      {"blank lines", "\r\n \t\n", "the answer is empty"},
      // Not JSON, or not all of it: the parser's own verdict, never a partial import.
      {"not JSON", "specified object was not found", "not a complete JSON text"},
      {"truncated to one byte", Truncated("433_phys.json", 1), "not a complete JSON text"},
      {"truncated in the middle", Truncated("433_phys.json", eros_size / 2), "not a complete JSON text"},
      {"last byte missing", Truncated("433_phys.json", eros_size - 2), "not a complete JSON text"},
      {"trailing garbage", AnswerText("433_phys.json") + "}", "not a complete JSON text"},
      {"not an object", "[1, 2]", "not an object"},
      // An answer saved as UTF-16 or UTF-32 (a Windows editor's "Unicode"): named
      // so, where the parser's verdict was about a stray byte (and gave Python an
      // empty message).
      {"UTF-16 with its mark", Utf16("{}", "\xFF\xFE"), "not UTF-8 (UTF-16?)"},
      {"UTF-16, big end first, with its mark", Utf16("{}", "\xFE\xFF", true), "not UTF-8 (UTF-16?)"},
      {"UTF-16 without a mark", Utf16("{\"orbit\": 1}", ""), "not UTF-8 (UTF-16?)"},
      {"UTF-16, big end first, without a mark", Utf16("{}", "", true), "not UTF-8 (UTF-16?)"},
      {"the mark and a brace alone", "\xFF\xFE{", "not UTF-8 (UTF-16?)"},
      {"UTF-32 with its mark", std::string("\xFF\xFE\0\0{\0\0\0", 8), "not UTF-8 (UTF-32?)"},
      {"UTF-32, big end first, without a mark", std::string("\0\0\0{\0\0\0}", 8), "not UTF-8 (UTF-32?)"},
      {"nested too deep", std::string(200, '[') + std::string(200, ']'), "nested"},
      {"no orbit, no message", "{}", "holds no orbit"},
      // The answer asked without cov=mat.
      {"no covariance", Changed("433_phys.json", [](Json& j) { j["orbit"].erase("covariance"); }), "cov=mat"},
      {"labels missing", Changed("433_phys.json", [](Json& j) { j["orbit"]["covariance"].erase("labels"); }),
       "no labels"},
      {"a label is no name", Changed("433_phys.json", [](Json& j) { j["orbit"]["covariance"]["labels"][2] = nullptr; }),
       "not all names"},
      {"vector form of the covariance",
       Changed("433_phys.json", [](Json& j) { j["orbit"]["covariance"]["data"] = {"1E-17", "2E-17"}; }),
       "not a matrix"},
      {"a row too short",
       Changed("433_phys.json", [](Json& j) { j["orbit"]["covariance"]["data"][3].erase(5); }), "not square"},
      {"a row missing", Changed("433_phys.json", [](Json& j) { j["orbit"]["covariance"]["data"].erase(5); }),
       "not square"},
      {"not symmetric",
       Changed("433_phys.json", [](Json& j) { j["orbit"]["covariance"]["data"][1][4] = "1.204979983770344E-14"; }),
       "not symmetric"},
      {"a cell is null",
       Changed("433_phys.json", [](Json& j) { j["orbit"]["covariance"]["data"][2][2] = nullptr; }),
       "row 3, column 3 is missing"},
      {"a cell is no number",
       Changed("433_phys.json", [](Json& j) { j["orbit"]["covariance"]["data"][0][0] = "8.8E-17x"; }),
       "not a decimal number"},
      {"a label of the six missing",
       Changed("433_phys.json", [](Json& j) { j["orbit"]["covariance"]["labels"][5] = "incl"; }), "lack i"},
      {"a parameter named twice",
       Changed("433_phys.json", [](Json& j) { j["orbit"]["covariance"]["labels"][4] = "om"; }), "twice"},
      {"covariance without epoch",
       Changed("433_phys.json", [](Json& j) { j["orbit"]["covariance"].erase("epoch"); }), "epoch is missing"},
      {"an element missing at the epoch",
       Changed("433_phys.json", [](Json& j) { j["orbit"]["covariance"]["elements"].erase(2); }), "have no Tp"},
      // A repeated key once counted with its last value: e read as 0.9, or a second
      // "orbit" replaced the first (and the message sent the user to cov=mat).
      {"a repeated value in the covariance's e", Inserted(eros, "\"covariance\"", "\"name\":\"e\",", "\"value\":\".9\","),
       "the key \"value\" appears twice in orbit.covariance.elements[0] (a JSON object that repeats a key has no one "
       "meaning)"},
      {"a second orbit", eros.substr(0, eros.size() - 1) + ",\"orbit\":{}}",
       "the key \"orbit\" appears twice in the top-level object"},
      {"a repeated data in the covariance", Inserted(eros, "\"covariance\"", "{", "\"data\":[],"),
       "the key \"data\" appears twice in orbit.covariance"},
      // Line 1 has fixed columns: a text that does not fit is refused, not rounded.
      {"epoch too long",
       Changed("2001VB_phys.json",
               [](Json& j) {
                 j["orbit"]["epoch"] = "2452220.500000000";
                 j["orbit"]["covariance"]["epoch"] = "2452220.500000000";
               }),
       "longer than 13"},
      {"diameter too long", Changed("433_phys.json", [](Json& j) { j["phys_par"][2]["value"] = "16.840001"; }),
       "columns 15 to 22"},
      {"H too long", Changed("433_phys.json", [](Json& j) { j["phys_par"][0]["value"] = "10.385"; }),
       "columns 25 to 29"},
      {"diameter not a number",
       Changed("433_phys.json", [](Json& j) { j["phys_par"][2]["value"] = "34.4x11.2x11.2"; }),
       "not a decimal number"},
      // Non-gravitational sets the input layout cannot vary.
      {"A1 alone", Changed("Apophis_phys.json", [](Json& j) { RemoveParameter(j, 7); }), "estimates A1,"},
      {"A1 A3 without A2", Changed("67P_phys.json", [](Json& j) { RemoveParameter(j, 7); }), "estimates A1 A3"},
      {"estimated A2 of value 0",
       Changed("67P_phys.json", [](Json& j) { j["orbit"]["model_pars"][1]["value"] = "0.E0"; }), "value is 0.E0"},
      {"estimated A1 without value",
       Changed("Apophis_phys.json", [](Json& j) { j["orbit"]["model_pars"].erase(0); }), "holds no value"},
      // Values that make no orbit: the derivation of M0 once wrote "-nan" for q = 0,
      // and a value beyond the range of Real was derived with as 0.
      {"q = 0", ErosWithElement("q", "0"), "q at JD 2453311.5 is 0: the perihelion distance of an orbit is above 0"},
      {"q = 0.0E0", ErosWithElement("q", "0.0E0"), "the perihelion distance of an orbit is above 0"},
      {"q < 0", ErosWithElement("q", "-1.133355399799004"), "the perihelion distance of an orbit is above 0"},
      {"e < 0", ErosWithElement("e", "-.2228078944584026"), "e at JD 2453311.5 is -.2228078944584026: an eccentricity is never below 0"},
      {"e beyond the range of Real", ErosWithElement("e", "1e99999"), "e at JD 2453311.5 is 1e99999, beyond the range"},
      {"Tp beyond the range of Real", ErosWithElement("tp", "-2E4932"), "Tp at JD 2453311.5 is -2E4932, beyond the range"},
      {"a covariance cell beyond the range of Real",
       Changed("433_phys.json", [](Json& j) { j["orbit"]["covariance"]["data"][2][2] = "5.9E+5000"; }),
       "covariance row 3, column 3 is 5.9E+5000, beyond the range"},
      {"H beyond the range of Real", Changed("433_phys.json", [](Json& j) { j["phys_par"][0]["value"] = "1E5000"; }),
       "H is 1E5000, beyond the range"},
      // The database's message is quoted escaped: its control bytes would reach
      // the terminal as commands (and a newline would make two lines).
      {"message with control bytes", R"({"message":"specified object was not found\u001b[2J\r\nrm -rf \"~\"\u0007"})",
       R"(the database said: "specified object was not found\x1b[2J\r\nrm -rf \"~\"\x07")"},
      {"just over the largest answer", std::string(kMaxAnswerBytes + 1, ' '),
       "(2097153 bytes; real answers are a few kilobytes, and at most 2097152 bytes are read)"},
      // A fixed, non-zero A1 would be varied by the program as an eighth parameter.
      {"fixed non-zero A1", Changed("Apophis_phys.json", [](Json& j) { RemoveParameter(j, 6); }),
       "not estimated"},
  };
}

TEST(BadAnswers, RefusedWithOneLineAndNoFile) {
  for (const BadCase& c : BadCases()) {
    SCOPED_TRACE(c.what);
    TempWorkdir dir;
    WriteBytes("answer.json", c.answer);
    WriteBytes("old.txt", "older file\r\n");
    const CommandRun run = RunImport({"answer.json", "--output", "out.txt"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.err.rfind("orbclone: answer.json: ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(std::count_if(run.err.begin(), run.err.end(), [](char ch) { return ch != '\n' && (ch & 0xff) < 32; }), 0)
        << "a control byte reached the terminal: " << run.err;
    EXPECT_TRUE(run.out.empty());
    EXPECT_FALSE(std::filesystem::exists("out.txt"));

    // An existing file under the --output name is left untouched.
    const CommandRun over_old = RunImport({"answer.json", "--output", "old.txt"});
    EXPECT_EQ(over_old.status, 1);
    EXPECT_EQ(ReadBytes("old.txt"), "older file\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 2)
        << "a temporary was left behind";
  }
}

}  // namespace

namespace {

// A 63 MB answer once took 2.8 GB of memory: no more than just past the largest
// answer is read, and the message gives the file's real size (from a pipe, which
// has none, "more than" the bytes read).
TEST(BadAnswers, TooLargeAnswerIsRefusedWithItsRealSize) {
  TempWorkdir dir;
  const std::size_t size = 3u << 20;
  WriteBytes("big.json", std::string(size, ' '));
  const CommandRun run = RunImport({"big.json", "--output", "out.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "orbclone: big.json: too large to be an answer of the database's object look-up (" +
                         std::to_string(size) + " bytes; real answers are a few kilobytes, and at most " +
                         std::to_string(kMaxAnswerBytes) + " bytes are read)\n");
  EXPECT_LE(kMaxAnswerBytes, 4u << 20) << "a few megabytes at most";
  EXPECT_FALSE(std::filesystem::exists("out.txt"));
}

}  // namespace
