#include "output/picture_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>

#include "input/number_parse.h"
#include "support/real_bits.h"

namespace {


std::string Format(const char* mask, const char* value) { return PictureFormat(mask, {ParseNumber(value)}); }

// Every mask of the system with the values 0, 1, -1, 0.5, 123456.789 and 1E-9:
// the text before and after the field, the sign position, the widening of a fixed
// field, the point, the rounding and the exponent form of each field kind.
TEST(PictureFormat, FieldTable) {
  struct Row {
    const char* mask;
    const char* before;
    const char* after;
    const char* fields[6];
  };
  const char* const values[6] = {"0", "1", "-1", "0.5", "123456.789", "1E-9"};
  const Row rows[] = {
      {"DJ   #######.##", "DJ   ", "",
       {"······0.00", "······1.00", "·····-1.00", "······0.50", "·123456.79", "······0.00"}},
      {"AbsMag=###.## ", "AbsMag=", " ", {"··0.00", "··1.00", "·-1.00", "··0.50", "123456.79", "··0.00"}},
      {"Diam=####.### km", "Diam=", " km",
       {"···0.000", "···1.000", "··-1.000", "···0.500", "123456.789", "···0.000"}},
      {"e     ##.##########", "e     ", "",
       {"·0.0000000000", "·1.0000000000", "-1.0000000000", "·0.5000000000", "123456.7890000000",
        "·0.0000000010"}},
      {"a    ###.##########", "a    ", "",
       {"··0.0000000000", "··1.0000000000", "·-1.0000000000", "··0.5000000000", "123456.7890000000",
        "··0.0000000010"}},
      {"q    ###.##########", "q    ", "",
       {"··0.0000000000", "··1.0000000000", "·-1.0000000000", "··0.5000000000", "123456.7890000000",
        "··0.0000000010"}},
      {"i    ###.########", "i    ", "",
       {"··0.00000000", "··1.00000000", "·-1.00000000", "··0.50000000", "123456.78900000", "··0.00000000"}},
      {"Nod  ###.########", "Nod  ", "",
       {"··0.00000000", "··1.00000000", "·-1.00000000", "··0.50000000", "123456.78900000", "··0.00000000"}},
      {"w    ###.########", "w    ", "",
       {"··0.00000000", "··1.00000000", "·-1.00000000", "··0.50000000", "123456.78900000", "··0.00000000"}},
      {"M0   ###.########", "M0   ", "",
       {"··0.00000000", "··1.00000000", "·-1.00000000", "··0.50000000", "123456.78900000", "··0.00000000"}},
      {"Tp #######.###########", "Tp ", "",
       {"······0.00000000000", "······1.00000000000", "·····-1.00000000000", "······0.50000000000",
        "·123456.78900000000", "······0.00000000100"}},
      {"A1    ##.######^^^^", "A1    ", "",
       {"·0.000000E+00", "·1.000000E+00", "-1.000000E+00", "·5.000000E-01", "·1.234568E+05",
        "·1.000000E-09"}},
      {"A2    ##.######^^^^", "A2    ", "",
       {"·0.000000E+00", "·1.000000E+00", "-1.000000E+00", "·5.000000E-01", "·1.234568E+05",
        "·1.000000E-09"}},
      {"A3    ##.######^^^^", "A3    ", "",
       {"·0.000000E+00", "·1.000000E+00", "-1.000000E+00", "·5.000000E-01", "·1.234568E+05",
        "·1.000000E-09"}},
      {"##.###^^^^ ", "", " ",
       {"·0.000E+00", "·1.000E+00", "-1.000E+00", "·5.000E-01", "·1.235E+05", "·1.000E-09"}},
      {"##.#################^^^^ ", "", " ",
       {"·0.00000000000000000E+00", "·1.00000000000000000E+00", "-1.00000000000000000E+00",
        "·5.00000000000000000E-01", "·1.23456789000000000E+05", "·1.00000000000000000E-09"}},
  };
  for (const Row& row : rows) {
    for (int i = 0; i < 6; ++i) {
      const std::string expected = std::string(row.before) + Blanks(row.fields[i]) + row.after;
      EXPECT_EQ(Format(row.mask, values[i]), expected) << "mask \"" << row.mask << "\" value " << values[i];
    }
  }
}

// Whole results that catch the rounding on the digit string, carries (also those
// that widen the field), signs, three-digit exponents and the switch of a fixed
// field to an exponent.
TEST(PictureFormat, FurtherCases) {
  struct Case {
    const char* mask;
    const char* value;
    const char* expected;
  };
  const Case cases[] = {
      // Exact halves on the digit string go to the even neighbour.
      {"AbsMag=###.## ", "15.125", "AbsMag=·15.12·"},
      {"AbsMag=###.## ", "15.135", "AbsMag=·15.14·"},  // 18 digits 15135000...: a half
      {"DJ   #######.##", "2459000.505", "DJ···2459000.50"},
      {"DJ   #######.##", "2459000.515", "DJ···2459000.52"},
      {"AbsMag=###.## ", "15.1250000001", "AbsMag=·15.13·"},  // a '5' with more after it: up
      {"AbsMag=###.## ", "15.1249999999", "AbsMag=·15.12·"},
      // Carries, also out of the first digit and widening the field.
      {"AbsMag=###.## ", "14.995", "AbsMag=·15.00·"},
      {"AbsMag=###.## ", "999.996", "AbsMag=1000.00·"},
      {"AbsMag=###.## ", "-99.996", "AbsMag=-100.00·"},
      {"AbsMag=###.## ", "0.996", "AbsMag=··1.00·"},
      {"A1    ##.######^^^^", "9.9999996E-5", "A1·····1.000000E-04"},
      {"##.###^^^^ ", "9.9996E+99", "·1.000E+100·"},  // the carry makes the exponent three digits
      {"##.###^^^^ ", "-9.9996E-100", "-1.000E-99·"},
      // Signs: a negative value rounding to zero keeps it; a negative zero has none.
      {"AbsMag=###.## ", "-0.004", "AbsMag=·-0.00·"},
      {"##.###^^^^ ", "-0", "·0.000E+00·"},
      {"AbsMag=###.## ", "-0", "AbsMag=··0.00·"},
      {"DJ   #######.##", "-2459000.5", "DJ···-2459000.50"},
      // Exponents of three and four digits widen the field.
      {"A1    ##.######^^^^", "1.5E-100", "A1·····1.500000E-100"},
      {"##.###^^^^ ", "1E+1000", "·1.000E+1000·"},
      {"##.#################^^^^ ", "-1.25E-300", "-1.25000000000000000E-300·"},
      // A fixed field switches to an exponent when E + D > 19.
      {"e     ##.##########", "1E10", "e·····10.0000000000E+09"},
      {"e     ##.##########", "-1E10", "e·····-1.0000000000E+10"},
      {"e     ##.##########", "1E8", "e·····100000000.0000000000"},  // E + D = 19: still fixed, wider
      {"Tp #######.###########", "1E200", "Tp·1000000.00000000000E+194"},  // X = 5 for E - L > 99
      // Small values: E below -18 is taken as -18 in fixed fields.
      {"Tp #######.###########", "4.9E-12", "Tp·······0.00000000000"},
      {"Tp #######.###########", "5.1E-12", "Tp·······0.00000000001"},
      {"e     ##.##########", "1E-300", "e······0.0000000000"},
      // The 18th digit of N, not the exact decimal, reaches the clone file.
      {"##.#################^^^^ ", "0.1", "·1.00000000000000000E-01·"},
      {"##.#################^^^^ ", "123456789012345678", "·1.23456789012345678E+17·"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Format(c.mask, c.value), Blanks(c.expected)) << "mask \"" << c.mask << "\" value " << c.value;
  }
}

// Several values through one mask: each value takes the whole mask, the cursor
// returning to the mask's start; with two fields the values alternate between them.
TEST(PictureFormat, SeveralValues) {
  EXPECT_EQ(PictureFormat("##.#################^^^^ ",
                          {ParseNumber("0.1"), ParseNumber("-2.5"), ParseNumber("123.456")}),
            Blanks("·1.00000000000000000E-01·-2.50000000000000000E+00··1.23456000000000000E+02·"));
  EXPECT_EQ(PictureFormat("<##.#>[#]", {1.25L, 2.0L, 3.0L, 4.0L, 5.0L}), "< 1.2>[2]< 3.0>[4]< 5.0>[");

  // One parsed mask used for many calls gives the same text as a fresh parse.
  const PictureMask mask("AbsMag=###.## ");
  std::string out;
  const Real values[] = {1.5L, -2.25L};
  mask.Append(out, values, 2);
  mask.Append(out, values, 1);
  EXPECT_EQ(out, "AbsMag=  1.50 AbsMag= -2.25 AbsMag=  1.50 ");
}

// Masks the system never uses: characters without a meaning, '^' runs of other
// lengths, fields with few or no integer positions, no field, an empty mask.
TEST(PictureFormat, UnusedMaskForms) {
  struct Case {
    const char* mask;
    Real value;
    const char* expected;
  };
  const Case cases[] = {
      {"$**##.##,!", 3.14159L, "$** 3.14,!"},          // other picture characters are text
      {"##.##^^", 3.5L, " 3.50^^"},                     // '^' run of 2: text, no exponent
      {"##.##^^^^^^^", 3.5L, " 3.50^^^^^^^"},           // '^' run of 7: text, no exponent
      {"##.##^^^", 3.5L, " 3.50E+0"},                  // X = 3: one exponent digit ...
      {"##.##^^^", 3.5E12L, " 3.50E+12"},              // ... growing as needed
      {"##.##^^^^^^", 3.5L, " 3.50E+0000"},            // X = 6
      {"#.##", -0.25L, "-0.25"},                       // sign position leaves no integer position
      {".##", 0.25L, "0.25"},                          // no integer position: a '0' still stands
      {".##", -0.25L, "-0.25"},
      {"#", 0.7L, "1"},                                // no point, no decimals
      {"#", 0.5L, "0"},                                // a half with no kept digit goes to even 0
      {"###", 12.5L, " 12"},                           // 125: half, 2 even
      {"##.", 12.0L, "12."},                           // a point with no decimal after it
      {"#^^^^", 7.0L, "7E+00"},                        // exponent field without digit positions
      {"#.###^^^^", 123.0L, "0.123E+03"},              // exponent field with no integer position
      // More digit positions than the 19 digits: the positions beyond show '0'.
      {"##.#########################", 0.0000125L, " 0.0000125000000000000000000"},
      {"##.#########################", 0.1L, "10.0000000000000000000000000E-02"},  // E + D > 19
      {"#.#########################^^^^", 1.0L / 3.0L, "0.3333333333333333330000000E+00"},
      // A fixed field takes an E below -18 as -18: with more than 18 decimals a
      // value below 10^-19 shows as if it were ten (or more) times larger.
      {"#.####################", 1e-19L, "0.00000000000000000010"},
      {"#.####################", 1e-20L, "0.00000000000000000010"},
      {"no field here", 1.0L, "no field here"},
      {"", 1.0L, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PictureFormat(c.mask, {c.value}), c.expected) << "mask \"" << c.mask << "\"";
  }
}

// A Real from ten random bytes: any encoding, the invalid x87 ones included.
Real RandomBits(std::mt19937_64& rng) {
  unsigned char bytes[sizeof(Real)] = {};
  const std::uint64_t lo = rng(), hi = rng();
  std::memcpy(bytes, &lo, 8);
  std::memcpy(bytes + 8, &hi, 2);
  Real x;
  std::memcpy(&x, bytes, sizeof bytes);
  return x;
}

// Arbitrary masks and values (infinities, NaNs, subnormals, the extremes, random
// encodings) never crash; every character of a result comes from the mask or is
// one a number field writes, and a mask without a field comes back unchanged.
TEST(PictureFormat, ArbitraryMasksAndValues) {
  const std::string alphabet = "###...^^^^ $*,!&\\_+-Ex0";
  const Real specials[] = {std::numeric_limits<Real>::infinity(),  -std::numeric_limits<Real>::infinity(),
                           std::numeric_limits<Real>::quiet_NaN(),  std::numeric_limits<Real>::denorm_min(),
                           -std::numeric_limits<Real>::min(),       std::numeric_limits<Real>::max(),
                           -std::numeric_limits<Real>::max(),       -0.0L,
                           0.0L,                                    1e-200L,
                           9.99999999999999999999e199L,             -0.5L};
  std::mt19937_64 rng(4711);
  for (int round = 0; round < 5000; ++round) {
    std::string mask;
    const int length = static_cast<int>(rng() % 40);
    for (int i = 0; i < length; ++i) mask.push_back(alphabet[rng() % alphabet.size()]);
    Real values[4];
    const std::size_t count = 1 + rng() % 4;
    for (std::size_t v = 0; v < count; ++v) {
      const unsigned pick = static_cast<unsigned>(rng() % 3);
      values[v] = pick == 0   ? specials[rng() % std::size(specials)]
                  : pick == 1 ? RandomBits(rng)
                              : std::ldexp(static_cast<Real>(static_cast<std::int64_t>(rng())),
                                           static_cast<int>(rng() % 400) - 200);
    }
    const PictureMask parsed(mask);
    std::string out;
    parsed.Append(out, values, count);
    if (parsed.fields().empty()) {
      EXPECT_EQ(out, mask);
      continue;
    }
    for (char c : out) {
      const bool from_field = (c >= '0' && c <= '9') || std::strchr(" -+.EINFA", c) != nullptr;
      ASSERT_TRUE(from_field || mask.find(c) != std::string::npos)
          << "mask \"" << mask << "\" gave \"" << out << "\"";
    }
  }
}

// Fixed fields of many shapes: read back, the text is the value rounded to the
// field's decimals (or, after a switch to an exponent, to its digits), so the
// digits stand in the right places on both sides of the point.
TEST(PictureFormat, FixedFieldsReadBack) {
  std::mt19937_64 rng(123);
  for (int i = 0; i < 100000; ++i) {
    const int integers = 1 + static_cast<int>(rng() % 8);
    const int decimals = static_cast<int>(rng() % 13);
    std::string mask(static_cast<std::size_t>(integers), '#');
    if (decimals > 0) mask += '.' + std::string(static_cast<std::size_t>(decimals), '#');
    const Real magnitude = std::ldexp(static_cast<Real>(rng() | (std::uint64_t{1} << 63)),
                                      static_cast<int>(rng() % 80) - 50 - 63);
    const Real x = (rng() & 1) ? -magnitude : magnitude;
    const std::string out = PictureFormat(mask, {x});
    const Real back = ParseNumber(out);
    // Half a unit of the last decimal shown; after a switch to an exponent that
    // unit is at most 10 |x| / 10^(L + D), with L >= integers - 1 digits before the point.
    const bool exponent = out.find('E') != std::string::npos;
    const Real unit = exponent ? 10 * std::fabs(x) / std::pow(10.0L, integers - 1 + decimals)
                               : 1 / std::pow(10.0L, decimals);
    const Real allowed = unit / 2 + 1e-17L * std::fabs(x);
    ASSERT_LE(std::fabs(back - x), allowed * 1.0001L) << "mask " << mask << " gave \"" << out << "\"";
  }
}

// The clone file's mask shows 18 significant digits: read back, the text gives
// the value again to within about one unit of the 18th digit.
TEST(PictureFormat, CloneMaskReadsBack) {
  const PictureMask mask("##.#################^^^^ ");
  std::mt19937_64 rng(99);
  std::uniform_int_distribution<int> exponent(-660, 660);
  std::string out;
  for (int i = 0; i < 200000; ++i) {
    const Real x = std::ldexp(static_cast<Real>(rng() | (std::uint64_t{1} << 63)), exponent(rng) - 63);
    out.clear();
    mask.Append(out, &x, 1);
    ASSERT_TRUE(out.size() == 25 || (out.size() == 26 && out[21] != '0')) << out;  // 2 or 3 exponent digits
    const Real back = ParseNumber(out);
    ASSERT_LE(std::fabs(back - x), 2e-17L * x) << out;
  }
}

}  // namespace
