// The covariance is paired with the elements of its own epoch, on each branch of
// the rule; a and M0 missing there are derived.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "import/derived_elements.h"
#include "import/import_support.h"
#include "input/number_parse.h"

namespace {

std::string ValueOfLine(const ImportResult& result, std::size_t line) {
  const std::string text = SplitCrLf(result.file_text).at(line - 1);
  return text.substr(text.find('\t') + 1);
}

// Branch 1: the covariance has its own epoch and elements. Eros's orbit is at
// 2461000.5, its covariance at 2453311.5: the covariance's elements must be
// written, never the orbit's. Also when the orbit is at the covariance's epoch
// too: the covariance's own elements still come first (a rule that preferred
// the orbit's at the same epoch wrote its e 0.2228359407071628 and its om).
TEST(EpochRule, CovarianceElementsUsedWhenPresent) {
  struct Case {
    const char* what;
    std::string answer;
  };
  const Case cases[] = {
      {"the saved answer", AnswerText("433_phys.json")},
      {"the orbit at the covariance's epoch",
       Changed("433_phys.json", [](Json& j) { j["orbit"]["epoch"] = "2453311.5"; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ImportResult result = ImportSbdbAnswer(c.answer);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.epoch, "2453311.5");
    EXPECT_EQ(ValueOfLine(result, 2), "0.2228078944584026");   // e at the covariance's epoch
    EXPECT_EQ(ValueOfLine(result, 6), "304.4010273379536");    // node (om)
    EXPECT_EQ(ValueOfLine(result, 9), "2453371.585994305078"); // Tp
  }
}

// Branch 2: no elements block, same epoch: the orbit's elements, a and M0
// included, and nothing derived. The epochs are compared as values.
TEST(EpochRule, OrbitElementsUsedAtTheSameEpoch) {
  const ImportResult same = ImportSbdbAnswer(AnswerText("2001VB_phys.json"));
  ASSERT_TRUE(same.ok) << same.error;
  EXPECT_EQ(ValueOfLine(same, 3), "2.391957728971717");
  EXPECT_EQ(ValueOfLine(same, 8), "349.8424274581371");
  for (const std::string& note : same.notes) EXPECT_EQ(note.find("derived"), std::string::npos) << note;

  const ImportResult written_differently = ImportSbdbAnswer(Changed("433_phys.json", [](Json& j) {
    j["orbit"]["covariance"].erase("elements");
    j["orbit"]["epoch"] = "2453311.50";
  }));
  ASSERT_TRUE(written_differently.ok) << written_differently.error;
  EXPECT_EQ(ValueOfLine(written_differently, 2), "0.2228359407071628");  // the orbit's e
  EXPECT_EQ(ValueOfLine(written_differently, 8), "310.5543277370992");   // the orbit's M0, not derived
}

// Branch 3: no elements block and another epoch: refused, naming both epochs.
TEST(EpochRule, RefusedWhenNoElementsAtTheCovarianceEpoch) {
  TempWorkdir dir;
  WriteBytes("answer.json", Changed("433_phys.json", [](Json& j) { j["orbit"]["covariance"].erase("elements"); }));
  const CommandRun run = RunImport({"answer.json", "--output", "out.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("2453311.5"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("2461000.5"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists("out.txt"));
}

// a or M0 alone missing: only that one is derived, the other is the answer's text.
TEST(EpochRule, OnlyTheMissingOneIsDerived) {
  const ImportResult result = ImportSbdbAnswer(Changed("2001VB_phys.json", [](Json& j) {
    for (Json& element : j["orbit"]["elements"]) {
      if (element["name"] == "ma") element["value"] = nullptr;
    }
  }));
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(ValueOfLine(result, 3), "2.391957728971717");
  ASSERT_EQ(result.notes.size(), 2u);  // M0 derived; no diameter
  EXPECT_EQ(result.notes[0].rfind("M0 derived", 0), 0u) << result.notes[0];
  EXPECT_NEAR(static_cast<double>(ParseNumber(ValueOfLine(result, 8))), 349.8424274581371, 1e-9);
}

struct DeriveCase {
  const char *e, *q, *tp, *epoch;
  double a, m0;  // the database's own a and M0 for the same orbit (or a hand derivation)
  double tolerance;
};

// Guards the formula, the units (degrees per day), the reduction mod 360 and the
// hyperbolic branch, against values the database itself gives for these orbits.
TEST(DeriveElements, AgreesWithTheDatabase) {
  const DeriveCase kCases[] = {
      // (2001 VB), elliptic
      {".9001705334418848", ".2387878641128072", "2452258.625549284865", "2452220.5", 2.391957728971717,
       349.8424274581371, 1e-10},
      // 101955 Bennu, elliptic, M0 already in [0, 360)
      {".2037450762416414", ".8968944004459729", "2455439.141940872670", "2455562.5", 1.126391025894812,
       101.703952002457, 1e-10},
      // C/2022 E3, hyperbolic: a < 0, M0 not reduced
      {"1.000301905819192", "1.11224437022534", "2459957.285198829711", "2459873.5", -3684.077283445997,
       -.0003692991264304336, 1e-13},
  };
  for (const DeriveCase& c : kCases) {
    SCOPED_TRACE(c.e);
    const DerivedElements d = DeriveElements(c.e, c.q, c.tp, c.epoch, std::nullopt, std::nullopt);
    EXPECT_NEAR(static_cast<double>(ParseNumber(d.a_text)) / c.a, 1.0, 1e-13) << d.a_text;
    EXPECT_NEAR(static_cast<double>(ParseNumber(d.m0_text)), c.m0, c.tolerance) << d.m0_text;
    EXPECT_NE(d.note.find(ParseNumber(c.e) > 1 ? "hyperbolic" : "mod 360"), std::string::npos) << d.note;
  }
}

// Eros's a and M0 as derived by hand for eros_6.txt, to the last digit written.
// Guards the conversion of the inputs: Tp has 19 digits, and reading it with the
// input's 18-digit rule moves M0 by 4.5E-12.
TEST(DeriveElements, ErosAsDerivedByHand) {
  const DerivedElements d =
      DeriveElements(".2228078944584026", "1.133355399799004", "2453371.585994305078", "2453311.5", std::nullopt,
                     std::nullopt);
  EXPECT_EQ(d.a_text, "1.458269315549994");
  EXPECT_EQ(d.m0_text, "326.3704760364262");
}

TEST(DeriveElements, ParabolicWritesZeros) {
  const DerivedElements d = DeriveElements("1.0", "0.5", "2459000.5", "2459100.5", std::nullopt, std::nullopt);
  EXPECT_EQ(d.a_text, "0");
  EXPECT_EQ(d.m0_text, "0");
  EXPECT_NE(d.note.find("e = 1"), std::string::npos) << d.note;
}

}  // namespace
