// The import of OrbFit element files and mpc_orb.json against a high-precision
// reference: tests/data/providers/reference.txt, written by
// tests/import/make_provider_reference.py with mpmath at 60 digits from each file's
// own texts (its Jacobians numerical, so the program's analytic ones are checked
// against another route). The files: the three real ones and synthetic ones for
// the kinds and cases they lack (EQU, COM, CAR; near-circular, near-equatorial,
// near-parabolic, hyperbolic; several objects; the look-up's answer form).
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/elements.h"
#include "import/answer_import.h"
#include "import/import_support.h"
#include "input/input_file.h"
#include "input/number_parse.h"
#include "support/transcript_console.h"

namespace {

std::string ProviderPath(const std::string& name) { return std::string(ORBCLONE_TEST_DATA) + "/providers/" + name; }

struct ReferenceCase {
  std::string file;
  std::optional<std::string> object;
  std::string epoch;
  std::map<std::string, std::string> values;  // by the reference's names: e q tp node w i A2 a M0
  std::vector<std::string> varied;
  std::vector<std::vector<std::string>> cov;
};

std::vector<ReferenceCase> ReadReference() {
  std::ifstream in(ProviderPath("reference.txt"));
  std::vector<ReferenceCase> cases;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "case") {
      ReferenceCase& c = cases.emplace_back();
      words >> c.file;
      std::string object;
      if (words >> object) c.object = object;
    } else if (key == "epoch") {
      words >> cases.back().epoch;
    } else if (key == "value") {
      std::string name, value;
      words >> name >> value;
      cases.back().values[name] = value;
    } else if (key == "varied") {
      for (std::string name; words >> name;) cases.back().varied.push_back(name);
    } else if (key == "cov") {
      std::vector<std::string>& row = cases.back().cov.emplace_back();
      for (std::string v; words >> v;) row.push_back(v);
    }
  }
  return cases;
}

// The nearest Real of a decimal text (the 80-bit rounding of the reference).
Real Nearest(const std::string& text) {
  long double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// |x - reference| in units of the last place of the reference's nearest Real.
double Units(Real x, const std::string& reference) {
  const Real r = Nearest(reference);
  const Real unit = r == 0 ? LDBL_TRUE_MIN : std::ldexp(Real(1), std::ilogb(r) - 63);
  return static_cast<double>(std::fabs(x - r) / unit);
}

// The entry of kParameters a reference name stands for.
int EntryOf(const std::string& name) {
  static const std::map<std::string, std::string> kPython = {{"M0", "m0"}, {"A1", "a1"}, {"A2", "a2"}, {"A3", "a3"}};
  const auto it = kPython.find(name);
  return ParameterNamed(it == kPython.end() ? name : it->second);
}

bool Converted(const ReferenceCase& c, ConvertedSolution& converted) {
  bool provider = false;
  std::string error;
  const bool ok = ConvertProviderAnswer(ReadBytes(ProviderPath(c.file)), c.object, converted, provider, error);
  EXPECT_TRUE(ok) << error;
  return ok;
}

// The figures of the comparisons, printed once per value for the record.
struct Worst {
  double units = 0;
  std::string where;
  void See(double u, const std::string& w) {
    if (u > units) {
      units = u;
      where = w;
    }
  }
};

// The bounds of one case: the six elements and A1..A3 within `units` of the
// reference's 80-bit rounding, a and M0 (which the program only shows) within
// `shown_units`, the covariance within `covariance` of sqrt(Cii Cjj).
struct Bounds {
  double units = 4, shown_units = 16, covariance = 1e-15;
};

// Where a case's own conditioning allows more. Each row says why.
Bounds BoundsOf(const ReferenceCase& c) {
  // A near-circular state (e = 0.002): its eccentricity vector is a difference of
  // terms near 1, so the state's own rounding to Reals (2^-64 of those) moves e and
  // w by about 2^-64/e, 500 units of e's last place here, and the Jacobian's entries
  // by as much relative, which the covariance's cancellation (F = 6e4, see
  // TransformCovariance) raises by sqrt(F). Measured: e 133 units, w 593, M0 833,
  // the covariance 6.9e-15. (Any CAR reader in Reals has the same limit; the file's
  // own 17 digits move e by 1e-17/e, 10^3 times more.)
  if (c.file == "synthetic_car.oef" && c.object == "2099EF3") return {1000, 2000, 1e-14};
  return {};
}

// Guards: a wrong relation or constant (k, the mean anomaly's reduction, MJD to JD),
// a wrong sign or entry of a Jacobian, a covariance reordered wrongly, A2 left in
// 1e-10 au/d^2, a parameter not marginalised, a covariance that loses the digits
// its cancellation needs (tp's variance in 2024YR4.ke1 is 1/63840 of its terms).
// The bounds: four units for the six elements (each the result of a few rounded
// operations), 16 for a and M0, the covariance within 1e-15 of sqrt(Cii Cjj);
// BoundsOf lists the exceptions.
TEST(ProviderFiles, ConversionsAgreeWithTheReference) {
  const std::vector<ReferenceCase> cases = ReadReference();
  ASSERT_GE(cases.size(), 14u);
  std::map<std::string, Worst> worst, worst_cov;
  for (const ReferenceCase& c : cases) {
    SCOPED_TRACE(c.file + (c.object ? " " + *c.object : ""));
    ConvertedSolution converted;
    if (!Converted(c, converted)) continue;
    const Bounds bounds = BoundsOf(c);
    const std::string where = c.file + (c.object ? " " + *c.object : "");
    // The figures of the cases with the common bounds; the exceptions apart.
    const std::string group = bounds.units == Bounds{}.units ? "" : " (" + where + ")";
    EXPECT_EQ(converted.epoch_value, Nearest(c.epoch));
    for (const auto& [name, value] : c.values) {
      const int entry = EntryOf(name);
      ASSERT_GE(entry, 0) << name;
      const double units = Units(converted.values[static_cast<std::size_t>(entry)], value);
      worst[name + group].See(units, where);
      const double bound = name == "a" || name == "M0" ? bounds.shown_units : bounds.units;
      EXPECT_LE(units, bound) << name << " = " << static_cast<double>(converted.values[static_cast<std::size_t>(entry)])
                              << ", reference " << value;
    }
    const std::size_t n = c.varied.size();
    ASSERT_EQ(converted.varied.size(), n);
    for (std::size_t k = 0; k < n; ++k) EXPECT_EQ(converted.varied[k], EntryOf(c.varied[k])) << k;
    for (std::size_t r = 0; r < n; ++r) {
      for (std::size_t k = 0; k < n; ++k) {
        const Real scale = std::sqrt(Nearest(c.cov[r][r]) * Nearest(c.cov[k][k]));
        const double relative =
            static_cast<double>(std::fabs(converted.covariance[r * n + k] - Nearest(c.cov[r][k])) / scale);
        worst_cov[group].See(relative, where);
        EXPECT_LE(relative, bounds.covariance) << "(" << r << "," << k << ")";
      }
    }
  }
  for (const auto& [name, w] : worst) {
    std::printf("  %s within %g units of the last place (worst: %s)\n", name.c_str(), w.units, w.where.c_str());
  }
  for (const auto& [group, w] : worst_cov) {
    std::printf("  covariance%s within %.2g of sqrt(Cii Cjj) (worst: %s)\n", group.c_str(), w.units, w.where.c_str());
  }
}

// The written file, read back by the input stage, holds the nearest value its 18
// digits can (within half a unit of the 18th digit and a rounding), and the
// covariance within 1e-15 of sqrt(Cii Cjj) of the reference. Guards: texts written
// with too few digits, a covariance row or column written in the wrong place.
TEST(ProviderFiles, WrittenFileReadsBackToTheNearestText) {
  for (const ReferenceCase& c : ReadReference()) {
    SCOPED_TRACE(c.file + (c.object ? " " + *c.object : ""));
    ConvertedSolution converted;
    if (!Converted(c, converted)) continue;
    const ImportResult result = ImportAnswer(ReadBytes(ProviderPath(c.file)), c.object);
    ASSERT_TRUE(result.ok) << result.error;
    TempWorkdir dir;
    WriteBytes("in.txt", result.file_text);
    TranscriptConsole console;
    InputData data;
    std::string error;
    ASSERT_TRUE(ReadInputFile("in.txt", kScratchFileName, console, data, error)) << error;
    for (int entry = 0; entry < kParameterCount; ++entry) {
      const Real x = converted.values[static_cast<std::size_t>(entry)];
      const Real read = data.nominal.*kParameters[entry].value;
      const Real half_digit = x == 0 ? 0 : std::pow(Real(10), std::floor(std::log10(std::fabs(x))) - 17) / 2;
      EXPECT_LE(std::fabs(read - x), half_digit + std::fabs(x) * 0x1p-63L) << kParameters[entry].name;
    }
    const int n = static_cast<int>(c.varied.size());
    ASSERT_EQ(data.parameter_count, n);
    for (int r = 0; r < n; ++r) {
      for (int k = 0; k < n; ++k) {
        const Real reference = Nearest(c.cov[static_cast<std::size_t>(r)][static_cast<std::size_t>(k)]);
        const Real scale = std::sqrt(Nearest(c.cov[static_cast<std::size_t>(r)][static_cast<std::size_t>(r)]) *
                                     Nearest(c.cov[static_cast<std::size_t>(k)][static_cast<std::size_t>(k)]));
        EXPECT_LE(std::fabs(data.covariance(r + 1, k + 1) - reference) / scale, BoundsOf(c).covariance)
            << r << "," << k;
      }
    }
    EXPECT_EQ(data.nominal.epoch, Nearest(c.epoch));
  }
}

// KEP -> EQU -> the program's elements equals KEP -> the program's elements: the
// two synthetic files hold one orbit and its covariance (25 digits each). Guards
// the EQU relations and the product of the two Jacobians.
TEST(ProviderFiles, KepAndEquOfOneOrbitGiveOneSolution) {
  ConvertedSolution kep, equ;
  bool provider = false;
  std::string error;
  ASSERT_TRUE(ConvertProviderAnswer(ReadBytes(ProviderPath("synthetic_kep6.ke1")), std::nullopt, kep, provider, error))
      << error;
  ASSERT_TRUE(ConvertProviderAnswer(ReadBytes(ProviderPath("synthetic_equ6.eq1")), std::nullopt, equ, provider, error))
      << error;
  for (int entry = 0; entry < kOrbitalParameters; ++entry) {
    const Real a = kep.values[static_cast<std::size_t>(entry)], b = equ.values[static_cast<std::size_t>(entry)];
    EXPECT_LE(std::fabs(a - b), 8 * std::ldexp(Real(1), std::ilogb(a) - 63)) << kParameters[entry].name;
  }
  ASSERT_EQ(kep.varied, equ.varied);
  const std::size_t n = kep.varied.size();
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t k = 0; k < n; ++k) {
      const Real scale = std::sqrt(kep.covariance[r * n + r] * kep.covariance[k * n + k]);
      EXPECT_LE(std::fabs(kep.covariance[r * n + k] - equ.covariance[r * n + k]) / scale, 1e-15L) << r << "," << k;
    }
  }
}

}  // namespace
