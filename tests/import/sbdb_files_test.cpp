// Every saved answer gives its documented outcome, and a written file read back by
// the input stage gives the answer's values bit for bit.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "import/import_support.h"
#include "input/input_file.h"
#include "input/number_parse.h"
#include "support/transcript_console.h"

namespace {

struct FileCase {
  const char* file;
  int status;                          // of ImportCommand
  const char* elements_from;           // "covariance", "orbit", or nullptr when refused
  std::vector<std::string> labels;     // the written covariance's labels, in order
  std::vector<std::string> messages;   // pieces of the error line or of the notes
  bool derived;                        // a and M0 derived (not in the answer at the epoch)
};

// Guards: a wrong pairing of elements and covariance, a parameter not dropped or
// dropped silently, a refused set let through, a message that does not say why.
const std::vector<FileCase> kFiles = {
    {"433_phys.json", 0, "covariance", {"e", "q", "tp", "node", "peri", "i"}, {"a and M0 derived"}, true},
    {"Apophis_phys.json", 0, "covariance", {"e", "q", "tp", "node", "peri", "i", "A1", "A2"}, {"a and M0 derived"}, true},
    {"2001VB_phys.json", 0, "orbit", {"e", "q", "tp", "node", "peri", "i"}, {}, false},
    {"1P_phys.json", 0, "orbit", {"e", "q", "tp", "node", "peri", "i", "A1", "A2"}, {"S0 is estimated", "no H"}, false},
    {"67P_phys.json", 0, "orbit", {"e", "q", "tp", "node", "peri", "i", "A1", "A2", "A3"}, {"DT is estimated", "no H"}, false},
    {"101955_phys.json", 0, "orbit", {"e", "q", "tp", "node", "peri", "i"}, {"RHO is estimated", "AMRAT is estimated"}, false},
    {"C_2022_E3_phys.json", 1, nullptr, {}, {"estimates A2 A3", "cannot vary"}, false},
    {"missing.json", 1, nullptr, {}, {"\"specified object was not found\""}, false},
};

int CountLines(const std::string& text) {
  int lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

TEST(SbdbFiles, DocumentedOutcome) {
  for (const FileCase& c : kFiles) {
    SCOPED_TRACE(c.file);
    TempWorkdir dir;
    const CommandRun run = RunImport({SbdbPath(c.file), "--output", "out.txt"});
    EXPECT_EQ(run.status, c.status) << run.err;
    for (const std::string& piece : c.messages) EXPECT_NE(run.err.find(piece), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("derived") != std::string::npos, c.derived) << run.err;
    if (c.status != 0) {
      EXPECT_EQ(CountLines(run.err), 1) << "one clear line: " << run.err;
      EXPECT_EQ(run.err.rfind("orbclone: ", 0), 0u);
      EXPECT_FALSE(std::filesystem::exists("out.txt"));
      continue;
    }
    const ImportResult result = ImportSbdbAnswer(AnswerText(c.file));
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.labels, c.labels);
    EXPECT_EQ(ReadBytes("out.txt"), result.file_text);
    // Line 13 (the caption) names the object, the orbit's id and the labels.
    const Json answer = AnswerJson(c.file);
    const std::string caption = SplitCrLf(result.file_text).at(12);
    EXPECT_NE(caption.find(answer["object"]["fullname"].get<std::string>()), std::string::npos) << caption;
    EXPECT_NE(caption.find("orbit " + answer["orbit"]["orbit_id"].get<std::string>()), std::string::npos) << caption;
    EXPECT_NE(caption.find("tp node peri i"), std::string::npos) << caption;
  }
}

// The value text of an element: by its name in the answer's block.
std::string ElementText(const Json& block, const std::string& name) {
  for (const Json& element : block) {
    if (element["name"] == name) return element["value"].get<std::string>();
  }
  ADD_FAILURE() << "no element " << name;
  return "";
}

std::string ModelParText(const Json& answer, const std::string& name) {
  for (const Json& par : answer["orbit"]["model_pars"]) {
    if (par["name"] == name) return par["value"].get<std::string>();
  }
  return "0";
}

std::string PhysParText(const Json& answer, const std::string& name) {
  for (const Json& par : answer["phys_par"]) {
    if (par["name"] == name) return par["value"].get<std::string>();
  }
  return "";
}

void ExpectSame(Real read, const std::string& answer_text, const char* what) {
  EXPECT_TRUE(SameBits(read, ParseNumber(answer_text))) << what << ": read " << static_cast<double>(read)
                                                        << ", answer " << answer_text;
}

TEST(SbdbFiles, ReadBackBitForBit) {
  for (const FileCase& c : kFiles) {
    if (c.status != 0) continue;
    SCOPED_TRACE(c.file);
    TempWorkdir dir;
    const ImportResult result = ImportSbdbAnswer(AnswerText(c.file));
    ASSERT_TRUE(result.ok) << result.error;
    WriteBytes("in.txt", result.file_text);
    TranscriptConsole console;
    InputData data;
    std::string error;
    ASSERT_TRUE(ReadInputFile("in.txt", kScratchFileName, console, data, error)) << error;

    const Json answer = AnswerJson(c.file);
    const Json& cov = answer["orbit"]["covariance"];
    const bool own = std::string(c.elements_from) == "covariance";
    const Json& block = own ? cov["elements"] : answer["orbit"]["elements"];
    const NominalElements& got = data.nominal;
    ExpectSame(got.epoch, cov["epoch"].get<std::string>(), "epoch");
    ExpectSame(got.e, ElementText(block, "e"), "e");
    ExpectSame(got.q, ElementText(block, "q"), "q");
    ExpectSame(got.i, ElementText(block, "i"), "i");
    ExpectSame(got.node, ElementText(block, "om"), "node");
    ExpectSame(got.w, ElementText(block, "w"), "w");
    ExpectSame(got.tp, ElementText(block, "tp"), "Tp");
    if (!c.derived) {
      ExpectSame(got.a, ElementText(block, "a"), "a");
      ExpectSame(got.m0, ElementText(block, "ma"), "M0");
    }
    ExpectSame(got.a1, ModelParText(answer, "A1"), "A1");
    ExpectSame(got.a2, ModelParText(answer, "A2"), "A2");
    ExpectSame(got.a3, ModelParText(answer, "A3"), "A3");
    const std::string diameter = PhysParText(answer, "diameter");
    EXPECT_TRUE(SameBits(got.scaled_diameter, ParseNumber(diameter) / 2000000)) << diameter;
    const std::string h = PhysParText(answer, "H");
    EXPECT_TRUE(SameBits(got.absolute_magnitude, h.empty() ? Real(20) : ParseNumber(h))) << h;

    // The covariance, row and column k being the answer's row of the k-th written label.
    ASSERT_EQ(data.parameter_count, static_cast<int>(c.labels.size()));
    std::vector<std::size_t> row_of;
    for (const std::string& label : c.labels) {
      const auto& labels = cov["labels"];
      row_of.push_back(std::find(labels.begin(), labels.end(), label) - labels.begin());
    }
    for (int r = 1; r <= data.parameter_count; ++r) {
      for (int k = 1; k <= data.parameter_count; ++k) {
        const std::string text = cov["data"][row_of[r - 1]][row_of[k - 1]].get<std::string>();
        EXPECT_TRUE(SameBits(data.covariance(r, k), ParseNumber(text))) << "(" << r << "," << k << ") " << text;
      }
    }
  }
}

// The input files made by hand from three answers (independently of the import)
// agree with what the import writes: line 1, the values of lines 2 to 12, and
// every covariance line. Guards the reordering, the columns of line 1, the
// leading zeros and the derived a and M0 of Eros.
TEST(SbdbFiles, AgreeWithHandMadeFiles) {
  const std::pair<const char*, const char*> kPairs[] = {
      {"433_phys.json", "eros_6.txt"}, {"1P_phys.json", "halley_8.txt"}, {"67P_phys.json", "67p_9.txt"}};
  for (const auto& [answer, hand] : kPairs) {
    SCOPED_TRACE(answer);
    const ImportResult result = ImportSbdbAnswer(AnswerText(answer));
    ASSERT_TRUE(result.ok) << result.error;
    const std::vector<std::string> ours = SplitCrLf(result.file_text);
    const std::vector<std::string> theirs = SplitCrLf(ReadBytes(SbdbPath(hand)));
    ASSERT_EQ(ours.size(), theirs.size());
    EXPECT_EQ(ours[0], theirs[0]);
    for (std::size_t k = 1; k < 12; ++k) {
      EXPECT_EQ(ours[k].substr(ours[k].find('\t')), theirs[k].substr(theirs[k].find('\t'))) << "line " << k + 1;
    }
    for (std::size_t k = 13; k < ours.size(); ++k) EXPECT_EQ(ours[k], theirs[k]) << "line " << k + 1;
  }
}

}  // namespace

namespace {

// The covariance's rows and columns are moved into the input's order by their
// labels, whatever order the answer gives them in, and om/w name node/peri. The
// saved answers all come in the input's order already, so they cannot catch a
// reordering that is wrong.
TEST(SbdbFiles, ReorderedAnswerGivesTheSameFile) {
  const std::vector<std::size_t> kOrder = {9, 5, 3, 0, 7, 2, 8, 4, 1, 6};  // new position k holds old row kOrder[k]
  const std::string reordered = Changed("67P_phys.json", [&](Json& j) {
    Json& cov = j["orbit"]["covariance"];
    const Json labels = cov["labels"], data = cov["data"];
    for (std::size_t r = 0; r < kOrder.size(); ++r) {
      cov["labels"][r] = labels[kOrder[r]];
      for (std::size_t c = 0; c < kOrder.size(); ++c) cov["data"][r][c] = data[kOrder[r]][kOrder[c]];
    }
    for (Json& label : cov["labels"]) {
      if (label == "node") label = "om";
      if (label == "peri") label = "w";
    }
  });
  const ImportResult plain = ImportSbdbAnswer(AnswerText("67P_phys.json"));
  const ImportResult moved = ImportSbdbAnswer(reordered);
  ASSERT_TRUE(plain.ok) << plain.error;
  ASSERT_TRUE(moved.ok) << moved.error;
  std::vector<std::string> a = SplitCrLf(plain.file_text), b = SplitCrLf(moved.file_text);
  ASSERT_EQ(a.size(), b.size());
  a.erase(a.begin() + 12);  // the captions name the labels as each answer does
  b.erase(b.begin() + 12);
  EXPECT_EQ(a, b);
  EXPECT_EQ(moved.labels, (std::vector<std::string>{"e", "q", "tp", "om", "w", "i", "A1", "A2", "A3"}));
}

}  // namespace
