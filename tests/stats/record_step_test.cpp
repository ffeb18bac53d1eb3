#include "stats/record_step.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "core/split_real.h"
#include "stats/deviate_source.h"
#include "support/record_references.h"
#include "test_support.h"

// Counts every heap allocation of this test program, so a test can show that the
// record step allocates nothing per record.
static std::atomic<long> g_allocations{0};
[[gnu::noinline]] void* operator new(std::size_t size) {
  ++g_allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// Out of line, new and delete alike: inlined into a caller, malloc() and free()
// draw GCC 12's -Wmismatched-new-delete (a false positive).
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

Matrix Identity(int n) {
  Matrix m(n);
  for (int i = 1; i <= n; ++i) m(i, i) = 1;
  return m;
}

// The bands of the code at every edge, the ties to even, the clamp at b = 299, and
// the values that do not fit an integer.
TEST(MakeDeviationCode, Bands) {
  struct Case {
    int n;
    Real q;
    std::int32_t expected;
  };
  const Real inf = std::numeric_limits<Real>::infinity();
  // With n = 100, t = Q exactly, so Q picks b directly.
  const Case cases[] = {
      {100, 0, 9900},        {100, 1, 9901},       {100, 99, 9999},     {100, 100, 9999},
      {100, 101, 9899},      {100, 198, 199},      {100, 199, 99},      {100, 200, 10099},
      {100, 201, 20099},     {100, 297, 980099},   {100, 298, 990099},  {100, 299, 990099},  // clamp
      {100, 300, 990099},    {100, 301, 990098},   {100, 398, 990001},  {100, 399, 990000},
      {100, 400, 990000},    {100, 123456, 990000},
      // The worked values for n = 6: b = 100, and the two ties to even (12.5, 37.5).
      {6, 6, 9999},          {6, 0.75L, 9912},     {6, 2.25L, 9938},
      // Ties at the band edges: 99.5 -> 100, 100.5 -> 100, 199.5 -> 200, 298.5 -> 298.
      {100, 99.5L, 9999},    {100, 100.5L, 9999},  {100, 199.5L, 10099}, {100, 298.5L, 990099},
      // (Q·100)/6 is just above 2.5 for Q = 0.15; Q/6·100 and Q·(100/6) round to 2.
      {6, 0.15L, 9903},
      // Negative b (a broken inverse) is raised to 0; -0.4 rounds to -0.
      {100, -0.4L, 9900},    {100, -1, 9900},      {6, -1e30L, 9900},
      // Beyond the 32-bit range, infinities and NaN.
      {100, 2147483647.4L, 990000}, {100, 2147483647.5L, 990000}, {100, -2147483648.6L, 9900},
      {6, 1e30L, 990000},    {6, inf, 990000},     {6, -inf, 9900},     {6, std::nanl(""), 990000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "n=" << c.n << " Q=" << static_cast<double>(c.q));
    std::int32_t code = -7;
    MakeDeviationCode(c.n, c.q, code);
    EXPECT_EQ(code, c.expected);
  }
}

// Increasing j in each row product and increasing r in the outer sum: with these
// cancellations any other order loses the 1 and gives 0.
TEST(QuadraticForm, SumsInIncreasingOrder) {
  const Matrix m = MakeMatrix({{1e20L, 0, 0}, {-1e20L, 0, 0}, {1e20L, -1e20L, 1}});
  Vector d(3);
  d(1) = d(2) = d(3) = 1;
  EXPECT_TRUE(SameBits(QuadraticForm(3, m, d), 1));
  EXPECT_EQ(d(1), 1);
  EXPECT_EQ(d(3), 1);
}

// A record step with L = M = identity (d = z), its deviates from NormalDeviate on
// the generator seeded at noon.
struct IdentityStep {
  explicit IdentityStep(int n) : l(Identity(n)), m(Identity(n)), d(n) {}
  Matrix l, m;
  FixedClock clock{TimeOfDay{12, 0, 0, 0}};
  UniformGenerator uniform{clock};
  NormalDeviate normal{uniform};
  DrawnStep step{l.size(), l, m, normal};
  Vector d;
};

// Record 0 takes no deviates and has zero offsets; with L = M = identity each
// clone's offsets are its deviates, as the run's source gives them: the run's
// sequence of calls in order (n odd, so a saved deviate crosses from one record to
// the next), and Q is their sum of squares.
TEST(RecordStep, DeviatesInCallOrder) {
  const int n = 7;
  const Matrix l = Identity(n);
  const Matrix m = Identity(n);
  FixedClock clock({12, 0, 0, 0});
  UniformGenerator uniform(clock);
  RandomDeviates source(uniform, n);
  FixedClock twin_clock({12, 0, 0, 0});
  UniformGenerator twin_uniform(twin_clock);
  NormalDeviate twin(twin_uniform);

  RecordStep step(n, l, m);
  const std::unique_ptr<PreparedBlock> prepared = source.MakePrepared(4);
  std::vector<double> room(source.RoomFor(4));
  Real sums[n];
  for (int k = 0; k < n; ++k) sums[k] = 5;
  std::int32_t code = -1;
  source.Prepare({0, 1}, prepared.get());
  step.Run(nullptr, sums, code);
  EXPECT_EQ(uniform.seeded(), 0);
  for (int k = 0; k < n; ++k) EXPECT_TRUE(SameBits(sums[k], 0)) << k;
  EXPECT_EQ(step.squared_distance(), 0);
  EXPECT_EQ(code, 9900);

  source.Prepare({1, 4}, prepared.get());
  const double* z = source.Deviates({1, 4}, prepared.get(), room.data());
  for (std::int64_t record : {1, 0, 2, 3}) {
    SCOPED_TRACE(record);
    const double* record_z = record == 0 ? nullptr : z + 2 * n * (record - 1);
    step.Run(record_z, sums, code);
    if (record == 0) {  // between clones too: nothing of the clone before is graded
      for (int k = 0; k < n; ++k) EXPECT_TRUE(SameBits(sums[k], 0)) << k;
      for (int k = 0; k < n; ++k) EXPECT_TRUE(SameBits(step.offsets()[k], 0)) << k;
      EXPECT_EQ(step.squared_distance(), 0);
      EXPECT_EQ(code, 9900);
      continue;
    }
    Real sum = 0;
    for (int k = 1; k <= n; ++k) {
      const Real zk = twin(1);
      EXPECT_TRUE(SameBits(JoinReal(record_z[2 * (k - 1)], record_z[2 * (k - 1) + 1]), zk)) << k;
      EXPECT_TRUE(SameBits(step.offsets()[k - 1], zk)) << k;
      EXPECT_TRUE(SameBits(sums[k - 1], zk)) << k;
      sum = zk * zk + sum;
    }
    EXPECT_TRUE(SameBits(step.squared_distance(), sum));
    std::int32_t expected_code = 0;
    MakeDeviationCode(n, sum, expected_code);
    EXPECT_EQ(code, expected_code);
  }
}

// Record 0 right after a clone: graded from its own zero offsets, with nothing of
// the clone before it (whose offsets and their bound were the last computed).
TEST(RecordStep, NominalAfterAClone) {
  IdentityStep s(9);
  for (std::int64_t record = 1; record <= 50; ++record) {
    std::int32_t code = -1;
    s.step.Run(record, s.d, code);
    s.step.Run(0, s.d, code);
    ASSERT_EQ(code, 9900) << record;
    ASSERT_EQ(s.step.squared_distance(), 0) << record;
  }
}

// No deviates is record 0: the nominal values (a zero offset added, so -0 comes
// out +0) and the code of Q = 0, also right after a clone.
TEST(RecordStep, NominalFromNoDeviates) {
  const int n = 8;
  const Matrix l = Identity(n);
  const Matrix m = Identity(n);
  Real base[8] = {0.25L, -0.0L, 3, -4, 5e-300L, 6, 7, 8};
  RecordStep step(n, l, m, base);
  const double deviates[16] = {0.5, 0, -1.5, 0, 2, 0, 0.25, 0, 1, 0, -1, 0, 3, 0, -2, 0};
  Real sums[8];
  std::int32_t code = -1;
  step.Run(deviates, sums, code);
  EXPECT_TRUE(SameBits(sums[0], 0.75L));
  EXPECT_TRUE(SameBits(sums[2], 5));
  EXPECT_TRUE(SameBits(sums[1], -1.5L));
  EXPECT_NE(code, 9900);
  step.Run(nullptr, sums, code);
  EXPECT_EQ(code, 9900);
  EXPECT_EQ(step.squared_distance(), 0);
  for (int k = 0; k < n; ++k) EXPECT_TRUE(SameBits(sums[k], base[k] + 0)) << k;
  EXPECT_TRUE(SameBits(sums[1], 0.0L)) << "-0 + 0 is +0";
}

// Only the lower triangle of L is used, as d = L·z (not Lᵀ·z).
TEST(RecordStep, LowerTriangleOfTheFactor) {
  const Matrix l = MakeMatrix({{1, 99}, {2, 1}});
  const Matrix m = Identity(2);
  FixedClock clock({12, 0, 0, 0});
  UniformGenerator uniform(clock);
  NormalDeviate normal(uniform);
  DrawnStep step(2, l, m, normal);
  Vector d(2);
  std::int32_t code = 0;
  step.Run(1, d, code);
  const Real z1 = step.deviates()(1);
  const Real z2 = step.deviates()(2);
  EXPECT_TRUE(SameBits(d(1), z1));
  EXPECT_TRUE(SameBits(d(2), z1 * 2 + z2));
}

// No heap allocation per record, in the step or in the deviates of a block.
TEST(RecordStep, NoAllocationPerRecord) {
  IdentityStep s(9);
  std::int32_t code = 0;
  s.step.Run(1, s.d, code);  // the first record seeds
  FixedClock clock({12, 0, 0, 0});
  UniformGenerator uniform(clock);
  RandomDeviates source(uniform, 9);
  const std::unique_ptr<PreparedBlock> prepared = source.MakePrepared(1024);
  std::vector<double> room(source.RoomFor(1024));
  RecordStep step(9, s.l, s.m);
  Real sums[9];
  const long before = g_allocations.load();
  for (std::int64_t record = 2; record <= 1000; ++record) s.step.Run(record, s.d, code);
  for (std::int64_t first = 0; first < 4096; first += 1024) {
    const RecordBlock block{first, first + 1024};
    source.Prepare(block, prepared.get());
    const double* z = source.Deviates(block, prepared.get(), room.data());
    for (std::int64_t r = block.first; r < block.end; ++r) {
      step.Run(r == 0 ? nullptr : z + 18 * (r - block.first_clone()), sums, code);
    }
  }
  EXPECT_EQ(g_allocations.load(), before);
}

}  // namespace
