// Locales: the library runs inside programs that set one (Python's
// locale.setlocale(LC_ALL, "de_DE.UTF-8"), a notebook), and every text it makes
// or reads must be the same under any of them. Under a comma locale the import
// once wrote its derived values with a decimal comma (a 1,458269315549994, read
// back by the input stage as 1), took "1.5e99999" as finite (strtold stopped at
// the point) and the symmetry warning showed commas.
#include <clocale>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "import/decimal_text.h"
#include "import/import_support.h"
#include "input/covariance_symmetry.h"
#include "input/input_file.h"
#include "support/transcript_console.h"

namespace {

// The locales the test build makes with localedef (tests/CMakeLists.txt), each
// with a decimal separator other than the point: a comma, and U+066B (two bytes
// in UTF-8).
const char* const kCommaLocales[] = {"de_DE.UTF-8", "ps_AF.UTF-8"};

// While it lives, the whole process runs under `name` (LC_ALL), found in the
// build's locale folder; the locale from before comes back when it goes.
class LocaleScope {
 public:
  explicit LocaleScope(const char* name) : before_(std::setlocale(LC_ALL, nullptr)) {
    ::setenv("LOCPATH", ORBCLONE_LOCALE_DIR, 1);
    set_ = std::setlocale(LC_ALL, name) != nullptr;
  }
  ~LocaleScope() {
    std::setlocale(LC_ALL, before_.c_str());
    ::unsetenv("LOCPATH");
  }
  bool set() const { return set_; }

 private:
  std::string before_;
  bool set_ = false;
};

std::string ImportText(const std::string& answer) {
  const ImportResult result = ImportSbdbAnswer(answer);
  std::string text = result.ok ? result.file_text : "refused: " + result.error;
  for (const std::string& note : result.notes) text += "\nnote: " + note;
  return text;
}

std::string ErosWith(const std::function<void(Json&)>& change) { return Changed("433_phys.json", change); }

struct Case {
  const char* what;
  std::function<std::string()> text;
  const char* holds;  // a piece of the text as the C locale gives it
};

std::vector<Case> Cases() {
  // The answers are made before any locale is set.
  const std::string eros = AnswerText("433_phys.json");
  // Every element of the covariance's epoch as a JSON number instead of a string.
  const std::string numbers = ErosWith([](Json& j) {
    for (Json& element : j["orbit"]["covariance"]["elements"]) {
      element["value"] = Json::parse(WithLeadingZero(element["value"].get<std::string>()));
    }
  });
  const std::string huge_i = ErosWith([](Json& j) {
    for (Json& element : j["orbit"]["covariance"]["elements"]) {
      if (element["name"] == "i") element["value"] = "1.5e99999";
    }
  });
  return {
      {"the import of Eros, with a and M0 derived", [eros] { return ImportText(eros); },
       "a\t1.458269315549994\r\n"},
      {"an answer whose values are JSON numbers", [numbers] { return ImportText(numbers); }, "e\t0.2228078944584026"},
      {"an i beyond the range of Real", [huge_i] { return ImportText(huge_i); }, "is 1.5e99999, beyond the range"},
      {"the symmetry warning",
       [] {
         CovarianceAsymmetry asymmetry{true, 1, 2, -1.286249686153524e-16L, -1.286249686153528e-16L};
         return CovarianceAsymmetryText(6, asymmetry);
       },
       "holds -1.286249686153524e-16 but"},
      {"the input stage's values and echo",
       [] {
         TempWorkdir dir;
         TranscriptConsole console;
         InputData data;
         std::string error;
         ReadInputFile(std::string(ORBCLONE_SOURCE_DIR) + "/samples/apophis_7.txt", kScratchFileName, console, data,
                       error);
         const char* bytes = reinterpret_cast<const char*>(&data.nominal.a2);
         return console.transcript + ReadBytes(kScratchFileName) + std::string(bytes, 10);
       },
       "A2    -5.592840E-14"},
  };
}

TEST(Locales, EveryTextIsTheSameUnderACommaLocale) {
  for (const Case& c : Cases()) {
    const std::string in_c = c.text();
    EXPECT_NE(in_c.find(c.holds), std::string::npos) << c.what << ":\n" << in_c;
    for (const char* name : kCommaLocales) {
      LocaleScope scope(name);
      ASSERT_TRUE(scope.set()) << name << " was not made in " << ORBCLONE_LOCALE_DIR;
      EXPECT_EQ(c.text(), in_c) << c.what << " under " << name;
    }
  }
}

}  // namespace
