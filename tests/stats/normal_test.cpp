#include "stats/normal.h"

#include <cmath>

#include "test_support.h"

namespace {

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
