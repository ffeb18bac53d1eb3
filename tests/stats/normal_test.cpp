#include "stats/normal.h"

#include <cfloat>
#include <cmath>
#include <random>

#include "test_support.h"

namespace {

// PolarLog picks one of two x87 forms by the distance of x from 1, as logl does; a
// limit taken in the wrong precision or on the wrong side of the tie, or a rounded
// difference, would give other bits than logl for some x (on processors whose two
// forms agree near the limit, only the equality itself is seen). Rows: the limit
// (the double 0.29, exactly as a Real) and its neighbours, the ends of (0, 1), and
// the smallest radii a pair of uniforms can make.
TEST(PolarLog, SameBitsAsLogl) {
  const Real limit_point = 1 - static_cast<Real>(0.29);  // exact
  const Real rows[] = {limit_point,
                       std::nextafter(limit_point, 0.0L),
                       std::nextafter(limit_point, 1.0L),
                       std::nextafter(std::nextafter(limit_point, 0.0L), 0.0L),
                       0.71L,
                       0.5L,
                       std::nextafter(0.5L, 0.0L),
                       std::nextafter(1.0L, 0.0L),
                       1 - 0x1p-63L,
                       0x1p-62L,
                       2 * (1.0L / 2147483647) * (2.0L / 2147483647),
                       LDBL_TRUE_MIN,
                       LDBL_MIN};
  for (const Real x : rows) EXPECT_TRUE(SameBits(PolarLog(x), logl(x))) << static_cast<double>(x);

  // Seeded random values: uniform in (0, 1), random significands at every binary
  // exponent from 2^-70 up, and a band of 2^-50 on either side of the limit.
  std::mt19937_64 rng(17);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  for (int k = 0; k < 600000; ++k) {
    Real x;
    if (k % 3 == 0) {
      x = static_cast<Real>(uniform(rng)) + static_cast<Real>(uniform(rng)) * 0x1p-53L;
    } else if (k % 3 == 1) {
      x = limit_point + static_cast<Real>(uniform(rng) - 0.5) * 0x1p-49L;
    } else {
      const std::uint64_t significand = rng() | (std::uint64_t{1} << 63);
      x = std::ldexp(static_cast<Real>(significand), -64 - static_cast<int>(k / 3 % 70));
    }
    if (!(x > 0 && x < 1)) continue;
    ASSERT_TRUE(SameBits(PolarLog(x), logl(x))) << std::hexfloat << x;
  }
}

// The worked example at 12:00:00.000: the pair, its radius and factor, the two
// deviates, and the rejected third pair. A twin generator supplies the uniforms.
TEST(NormalDeviate, WorkedExampleAtNoon) {
  FixedClock clock({12, 0, 0, 0});
  UniformGenerator uniform(clock);
  NormalDeviate normal(uniform);
  FixedClock twin_clock({12, 0, 0, 0});
  UniformGenerator twin(twin_clock);

  const Real w1 = 2 * twin.Draw(0) - 1;
  const Real w2 = 2 * twin.Draw(0) - 1;
  const Real rsq = w1 * w1 + w2 * w2;
  const Real fac = sqrtl((-2 * logl(rsq)) / rsq);
  EXPECT_NEAR(w1, -0.198399074002L, 5e-13L);
  EXPECT_NEAR(w2, 0.508620892423L, 5e-13L);
  EXPECT_NEAR(rsq, 0.298057404774L, 5e-13L);
  EXPECT_NEAR(fac, 2.84998062585L, 5e-12L);

  const Real first = normal(1);
  EXPECT_NEAR(first, 1.44955968931L, 5e-12L);
  EXPECT_TRUE(SameBits(first, w2 * fac));  // from w2; w1 is saved
  EXPECT_EQ(uniform.newest(), twin.newest());

  const Real second = normal(1);
  EXPECT_NEAR(second, -0.565433517094L, 5e-13L);
  EXPECT_TRUE(SameBits(second, w1 * fac));
  EXPECT_EQ(uniform.newest(), twin.newest());  // nothing drawn

  // The third pair lies outside the circle and is drawn again.
  const Real w3 = 2 * twin.Draw(0) - 1;
  const Real w4 = 2 * twin.Draw(0) - 1;
  EXPECT_NEAR(w3 * w3 + w4 * w4, 1.0374L, 5e-5L);
  const Real w5 = 2 * twin.Draw(0) - 1;
  const Real w6 = 2 * twin.Draw(0) - 1;
  const Real rsq3 = w5 * w5 + w6 * w6;
  ASSERT_LT(rsq3, 1);
  const Real fac3 = sqrtl((-2 * logl(rsq3)) / rsq3);
  EXPECT_TRUE(SameBits(normal(1), w6 * fac3));
  EXPECT_EQ(uniform.newest(), twin.newest());
  EXPECT_TRUE(SameBits(normal.saved_deviate(), w5 * fac3));
}

// The saved deviate takes the s of the call that hands it out; s multiplies w2
// before fac; s = 0 still draws and saves.
TEST(NormalDeviate, StandardDeviationOfEachCall) {
  FixedClock clock({12, 0, 0, 0});
  UniformGenerator uniform(clock);
  NormalDeviate normal(uniform);
  FixedClock twin_clock({12, 0, 0, 0});
  UniformGenerator twin(twin_clock);
  const Real w1 = 2 * twin.Draw(0) - 1;
  const Real w2 = 2 * twin.Draw(0) - 1;
  const Real rsq = w1 * w1 + w2 * w2;
  const Real fac = sqrtl((-2 * logl(rsq)) / rsq);

  const Real s = 0.3L;
  ASSERT_FALSE(SameBits((w2 * s) * fac, w2 * (s * fac)));  // the order is visible here
  EXPECT_TRUE(SameBits(normal(s), (w2 * s) * fac));
  EXPECT_TRUE(SameBits(normal(-2.5L), (w1 * fac) * -2.5L));

  // No saved deviate now: s = 0 gives 0, yet a pair is drawn (the third is rejected,
  // the fourth accepted) and its w1 deviate saved.
  EXPECT_FALSE(normal.has_saved_deviate());
  EXPECT_EQ(normal(0), 0);
  EXPECT_TRUE(normal.has_saved_deviate());
  for (int k = 0; k < 4; ++k) twin.Draw(0);
  EXPECT_EQ(uniform.newest(), twin.newest());
  EXPECT_NE(normal.saved_deviate(), 0);
}

}  // namespace
