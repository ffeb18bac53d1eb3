// The export's texts: 21 digits that bring every Real back (by strtold in the C
// locale and by from_chars), 17 that bring every double back, the forms of the
// numbers, the CSV rows and Mercury's names and body lines.
#include "output/export_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orbit/orbit_constants.h"
#include "support/real_bits.h"

namespace {

// Finite Reals of every exponent and the awkward neighbours: random encodings (every
// exponent from the subnormals to the largest), the Reals next to powers of ten
// and to halves between 21-digit decimals, and the ends of the range.
std::vector<Real> HardReals() {
  std::vector<Real> values = {0.0L, -0.0L, 1, -1, 0.1L, 1.0L / 3, 2460000.5L, 2.9591220828411951e-4L,
                              std::numeric_limits<Real>::max(), -std::numeric_limits<Real>::max(),
                              std::numeric_limits<Real>::min(), std::numeric_limits<Real>::denorm_min(),
                              std::numeric_limits<Real>::epsilon()};
  for (int p = -4950; p <= 4932; p += 7) {
    const Real x = std::pow(10.0L, static_cast<Real>(p));
    values.push_back(x);
    values.push_back(std::nextafter(x, 0.0L));
    values.push_back(std::nextafter(x, std::numeric_limits<Real>::infinity()));
  }
  std::mt19937_64 random(24);
  for (int k = 0; k < 200000; ++k) {
    const std::uint64_t significand = random() | (std::uint64_t{1} << 63);  // normal: the integer bit set
    const std::uint16_t exponent_and_sign = static_cast<std::uint16_t>(random());
    unsigned char bytes[16] = {};
    std::memcpy(bytes, &significand, 8);
    std::memcpy(bytes + 8, &exponent_and_sign, 2);
    Real x;
    std::memcpy(&x, bytes, sizeof x);
    // Exponent 0 with the integer bit set is a pseudo-denormal, which no operation
    // makes; all ones is an infinity or a NaN (their words are tested below).
    if ((exponent_and_sign & 0x7FFF) == 0 || (exponent_and_sign & 0x7FFF) == 0x7FFF) continue;
    values.push_back(x);
  }
  for (int k = 0; k < 1000; ++k) {  // subnormals: the integer bit clear, exponent 0
    const std::uint64_t significand = random() >> 1;
    unsigned char bytes[16] = {};
    std::memcpy(bytes, &significand, 8);
    Real x;
    std::memcpy(&x, bytes, sizeof x);
    values.push_back(x);
  }
  return values;
}

// Guards the promise of the CSV files: an 80-bit value written and read back by
// either of the usual readers is the same 80 bits (a precision of 20, or a reader
// given a rounded text, fails here at the first Real two neighbours tell apart).
TEST(ExactNumberText, EveryRealComesBackByStrtoldAndFromChars) {
  int checked = 0;
  for (const Real x : HardReals()) {
    const std::string text = ExactNumberText(x);
    ASSERT_LE(text.size(), kExactNumberRoom) << text;
    char* end = nullptr;
    const Real by_strtold = std::strtold(text.c_str(), &end);  // the tests run in the C locale
    ASSERT_EQ(*end, '\0') << text;
    ASSERT_TRUE(SameBits(by_strtold, x)) << text;
    Real by_from_chars = 0;
    const std::from_chars_result r = std::from_chars(text.data(), text.data() + text.size(), by_from_chars);
    ASSERT_EQ(r.ptr, text.data() + text.size()) << text;
    // GCC 12's from_chars calls a subnormal result out of range (strtold's ERANGE)
    // and leaves the value as it was; strtold above has read it back.
    if (std::fabs(x) < std::numeric_limits<Real>::min() && x != 0) continue;
    ASSERT_TRUE(r.ec == std::errc()) << text;
    ASSERT_TRUE(SameBits(by_from_chars, x)) << text;
    ++checked;
  }
  EXPECT_GT(checked, 200000);
}

// Guards the forms: %g's choice of fixed or exponent form at 21 digits, trailing
// zeros dropped, the sign of zero, the words of the values that are not finite,
// and no locale's decimal comma or grouping.
TEST(ExactNumberText, HasTheFormsOfGeneralNotation) {
  struct Case {
    Real value;
    const char* text;
  };
  const Case kCases[] = {
      {2460000.5L, "2460000.5"},
      {0.5L, "0.5"},
      {-0.0L, "-0"},
      {0.0L, "0"},
      {1e20L, "100000000000000000000"},           // 21 digits: still fixed
      {1e21L, "1e+21"},                           // the exponent form from 10^21 on
      {0x1p-20L, "9.5367431640625e-07"},          // below 10^-4: the exponent form
      {0.0001220703125L, "0.0001220703125"},      // 2^-13, at 10^-4: fixed
      {0.1L, "0.100000000000000000001"},          // the nearest Real of 0.1 is 0.1 + 1.36e-21
      {1.0L / 3, "0.333333333333333333342"},
      {std::numeric_limits<Real>::infinity(), "inf"},
      {-std::numeric_limits<Real>::infinity(), "-inf"},
      {std::numeric_limits<Real>::quiet_NaN(), "nan"},
  };
  for (const Case& c : kCases) EXPECT_EQ(ExactNumberText(c.value), c.text);
}

// Guards Mercury's numbers: the nearest double of the Real, and 17 digits of it,
// which bring that double back (a Real's 21 digits would be read by a double
// reader with a second rounding; 16 digits would not tell neighbouring doubles
// apart).
TEST(MercuryNumberText, EveryDoubleComesBack) {
  for (const Real x : HardReals()) {
    const double d = static_cast<double>(x);
    if (!std::isfinite(d) || (d == 0 && x != 0)) continue;  // beyond the doubles' range
    const std::string text = MercuryNumberText(x);
    char* end = nullptr;
    const double back = std::strtod(text.c_str(), &end);
    ASSERT_EQ(*end, '\0') << text;
    ASSERT_EQ(std::memcmp(&back, &d, sizeof d), 0) << text;
  }
  EXPECT_EQ(MercuryNumberText(2457305.5L), "2457305.5");
  EXPECT_EQ(MercuryNumberText(0.1L), "0.10000000000000001");  // the double 0.1, to 17 digits
  EXPECT_EQ(MercuryNumberText(1e-5L), "1.0000000000000001e-05");
}

// Guards the CSV quoting: a name with a comma, a quote or a line end would move
// every column after it; one without them is written as it is, blanks and all.
TEST(CsvRow, QuotesOnlyTheNamesThatNeedIt) {
  struct Case {
    const char* name;
    const char* row;
  };
  const Case kCases[] = {
      {"kle12      009900", "kle12      009900,9900,0.5,-2\n"},
      {"a,b0      009900", "\"a,b0      009900\",9900,0.5,-2\n"},
      {"a\"b0      009900", "\"a\"\"b0      009900\",9900,0.5,-2\n"},
      {"", ",9900,0.5,-2\n"},
  };
  const Real values[] = {0.5L, -2};
  for (const Case& c : kCases) {
    std::string row;
    AppendCsvRow(row, c.name, 9900, values, 2);
    EXPECT_EQ(row, c.row);
  }
}

// Guards Mercury's names: at most 8 characters, a letter first, one per record
// index, in record order (a name made from fewer digits would repeat).
TEST(MercuryName, IsTheIndexInSevenDigitsAfterAC) {
  struct Case {
    std::int64_t k;
    const char* name;
  };
  const Case kCases[] = {{0, "C0000000"}, {7, "C0000007"}, {12, "C0000012"}, {1234567, "C1234567"},
                         {kMercuryMostBodies - 1, "C9999999"}};
  for (const Case& c : kCases) EXPECT_EQ(MercuryName(c.k), c.name);
  std::string previous;
  for (std::int64_t k = 0; k < 20000; k += 7) {
    const std::string name = MercuryName(k);
    ASSERT_EQ(name.size(), 8u);
    ASSERT_GT(name, previous);
    previous = name;
  }
}

// Guards a body's lines in both styles: the comment line mapping its name to the
// clone file's record (the record name's run of blanks as one blank), the name
// line with ep= (and the forces only when asked), then the six values in the
// style's order and the spin. Cometary: q e I g n T on one line (a swap of w and
// node would still read); Cartesian: x y z, vx vy vz and 0 0 0 on three lines,
// each short (no line of six 24-character numbers for a reader of short lines).
TEST(MercuryBody, WritesEachStylesLines) {
  MercuryBody body;
  const Real values[6] = {1.5L, 0.25L, 10, 20, 30, 2460001.25L};
  for (int j = 0; j < 6; ++j) body.values[j] = values[j];
  body.a1 = 1e-9L;
  body.a2 = -2e-11L;
  body.a3 = 0;
  struct Case {
    bool with_forces;
    MercuryStyle style;
    const char* text;
  };
  const Case kCases[] = {
      {false, MercuryStyle::kCometary,
       ") C0000003 = apo3 009935\n C0000003 ep=2460000.5\n 1.5 0.25 10 20 30 2460001.25 0 0 0\n"},
      {true, MercuryStyle::kCometary,
       ") C0000003 = apo3 009935\n"
       " C0000003 ep=2460000.5 a1=1.0000000000000001e-09 a2=-1.9999999999999999e-11 a3=0\n"
       " 1.5 0.25 10 20 30 2460001.25 0 0 0\n"},
      {false, MercuryStyle::kCartesian,
       ") C0000003 = apo3 009935\n C0000003 ep=2460000.5\n 1.5 0.25 10\n 20 30 2460001.25\n 0 0 0\n"},
  };
  for (const Case& c : kCases) {
    std::string text;
    AppendMercuryBody(text, 3, "apo3      009935", 2460000.5L, body, c.with_forces, c.style);
    EXPECT_EQ(text, c.text);
  }
}

// Guards the name map's text: a record name shown with its blanks collapsed (none
// at the ends) and a control byte, which would end the comment line early and
// make the rest a body line, as '?'.
TEST(MercuryBody, TheNameMapKeepsToOneCommentLine) {
  struct Case {
    const char* record_name;
    const char* line;
  };
  const Case kCases[] = {
      {"67p0      009900", ") C0000000 = 67p0 009900\n"},
      {"  a b  000001 ", ") C0000000 = a b 000001\n"},
      {"x\ny      009900", ") C0000000 = x?y 009900\n"},
      {"", ") C0000000 =\n"},
  };
  for (const Case& c : kCases) {
    std::string text;
    AppendMercuryBody(text, 0, c.record_name, 2460000.5L, MercuryBody(), false, MercuryStyle::kCometary);
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), c.line) << c.record_name;
  }
}

// Guards the central mass's text: what the integrator's double reads from it is
// the Real's nearest double, for every mass (18 digits of a Real near a midpoint
// between doubles would read as the double beside it), and the mass that makes
// Mercury's GM the Sun's reads as the 18 digits users are told.
TEST(MercuryCentralMass, ReadsBackAsTheNearestDouble) {
  EXPECT_EQ(MercuryCentralMassText(kCentralMassForGmSun), "0.999999999995026937");
  EXPECT_EQ(MercuryCentralMassText(1), "1");
  int shorter = 0;
  std::mt19937_64 random(33);
  for (int k = 0; k < 100000; ++k) {
    // Masses near 1: a GM within a few percent of the Sun's, over K2.
    const Real mass = 0.97L + static_cast<Real>(random() >> 11) * 0x1p-53L * 0.06L;
    const std::string text = MercuryCentralMassText(mass);
    const double back = std::strtod(text.c_str(), nullptr);
    ASSERT_EQ(back, static_cast<double>(mass)) << text;
    shorter += text.size() < 20;  // "0." and 18 digits, or fewer: the double's 17
  }
  EXPECT_GT(shorter, 0);  // the other branch was taken, and kept the promise
}

// Guards the files around small.in: big.in's and param.in's first lines are the
// ones the integrator requires, big.in has its style and epoch lines and no body,
// param.in carries the epoch as its start time, the stop time 20000 days on and
// the central mass, and keeps the distributed file's lines in their order (the
// integrator reads param.in's values by their place: a line lost moves every one
// after it); files.in names the ten files.
TEST(MercuryRunFiles, BigParamAndFilesIn) {
  const std::string big = MercuryBigInText(2457305.5L);
  EXPECT_EQ(big.substr(0, big.find('\n')), ")O+_06 Big-body initial data  (WARNING: Do not delete this line!!)");
  EXPECT_NE(big.find("\n style (Cartesian, Asteroidal, Cometary) = Cartesian\n epoch (in days) = 2457305.5\n"),
            std::string::npos);
  std::vector<std::string> values;  // param.in's lines that are not comments
  const std::string param = MercuryParamInText(2457305.5L, "0.999999999995026937");
  EXPECT_EQ(param.substr(0, param.find('\n')), ")O+_06 Integration parameters  (WARNING: Do not delete this line!!)");
  for (std::size_t at = 0; at < param.size();) {
    const std::size_t end = param.find('\n', at);
    if (param[at] != ')') values.push_back(param.substr(at, end - at));
    at = end + 1;
  }
  const std::vector<std::string> want = {
      " algorithm (MVS, BS, BS2, RADAU, HYBRID etc) = hyb",
      " start time (days)= 2457305.5",
      " stop time (days) = 2477305.5",
      " output interval (days) = 365.25d0",
      " timestep (days) = 8",
      " accuracy parameter=1.d-12",
      " stop integration after a close encounter = no",
      " allow collisions to occur = no",
      " include collisional fragmentation = no",
      " express time in days or years = years",
      " express time relative to integration start time = yes",
      " output precision = medium",
      " < not used at present >",
      " include relativity in integration= no",
      " include user-defined force = no",
      " ejection distance (AU)= 100",
      " radius of central body (AU) = 0.005",
      " central mass (solar) = 0.999999999995026937",
      " central J2 = 0",
      " central J4 = 0",
      " central J6 = 0",
      " < not used at present >",
      " < not used at present >",
      " Hybrid integrator changeover (Hill radii) = 3.",
      " number of timesteps between data dumps = 500",
      " number of timesteps between periodic effects = 100",
  };
  EXPECT_EQ(values, want);
  EXPECT_EQ(std::count(kMercuryFilesIn.begin(), kMercuryFilesIn.end(), '\n'), 10);
  EXPECT_EQ(std::string(kMercuryFilesIn.substr(0, 27)), " big.in\n small.in\n param.in");
}

// Guards the header of small.in in each style: the required first line, the
// source, the values the style holds, the central mass with the GM it gives, and
// the style line that decides how the integrator reads every body.
TEST(MercuryHeader, SaysTheStyleAndTheCentralMass) {
  const std::string cometary = MercuryHeaderText("x.KRT", MercuryStyle::kCometary, "0.999999999995026937", kGmSun);
  EXPECT_EQ(cometary,
            ")O+_06 Small-body initial data  (WARNING: Do not delete this line!!)\n"
            ") Lines beginning with `)' are ignored.\n"
            ") orbclone export of x.KRT: heliocentric elements, ecliptic and equinox J2000\n"
            ") central mass (solar) = 0.999999999995026937 in param.in: K2 times it is GM "
            "0.00029591220828411951 au^3/d^2, the elements' own\n"
            ") each body's comment line: its name = the clone file's record name and deviation code\n"
            ")---------------------------------------------------------------------\n"
            " style (Cartesian, Asteroidal, Cometary) = Cometary\n"
            ")---------------------------------------------------------------------\n");
  const std::string cartesian = MercuryHeaderText("x.KRT", MercuryStyle::kCartesian, "1", kGmSun);
  EXPECT_NE(cartesian.find(": heliocentric states at the epoch (au, au/d), ecliptic and equinox J2000\n"),
            std::string::npos);
  EXPECT_NE(cartesian.find("\n style (Cartesian, Asteroidal, Cometary) = Cartesian\n"), std::string::npos);
}

// Guards the CSV texts the states' switches add: the time column right after the
// code (no column moved but those after it), the note lines, and the state
// covariance's column names and row labels for every n (the A rows n varies, in
// its order).
TEST(CsvTexts, TimeColumnNotesAndCovarianceLabels) {
  EXPECT_EQ(StatesCsvHeader(""), kStatesCsvHeader);
  EXPECT_EQ(StatesCsvHeader("mjdtdb"), "name,code,mjdtdb,x,y,z,vx,vy,vz,a1,a2,a3\n");
  std::string note;
  AppendCsvNote(note, "barycentric\tstates");
  EXPECT_EQ(note, "# barycentric?states\n");
  EXPECT_EQ(StateCovarianceCsvHeader(6), "row,x,y,z,vx,vy,vz\n");
  EXPECT_EQ(StateCovarianceCsvHeader(7), "row,x,y,z,vx,vy,vz,a2\n");
  EXPECT_EQ(StateCovarianceCsvHeader(8), "row,x,y,z,vx,vy,vz,a1,a2\n");
  EXPECT_EQ(StateCovarianceCsvHeader(9), "row,x,y,z,vx,vy,vz,a1,a2,a3\n");
  std::string row;
  const Real values[] = {1, 0.5L};
  AppendCsvLabelledRow(row, "vz", values, 2);
  EXPECT_EQ(row, "vz,1,0.5\n");
}

}  // namespace
