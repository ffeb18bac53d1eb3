// The check's sums on threads (SumClones) against the same blocks summed on one
// thread in block order: the same bits for every thread count, in the totals and
// in every clone's offsets and distance.
#include "run/clone_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "core/real_slot.h"

namespace {

struct Clones {
  explicit Clones(std::int64_t count) : count(count), slots(static_cast<std::size_t>((count + 1) * kCloneValues) * 16),
                                        codes(static_cast<std::size_t>(count + 1)) {
    std::mt19937_64 random(11);
    std::normal_distribution<double> normal;
    for (int f = 0; f < kCloneValues; ++f) {
      columns.values[f] = slots.data() + (kCloneValues + f) * 16;
      columns.stride[f] = kCloneValues * 16;
      columns.nominal[f] = 1 + f;
      for (std::int64_t r = 0; r <= count; ++r) {
        const Real v = r == 0 ? columns.nominal[f] : columns.nominal[f] + static_cast<Real>(normal(random)) * 1e-6L;
        StoreReal(slots.data() + static_cast<std::size_t>(r * kCloneValues + f) * 16, v);
      }
    }
    for (std::int64_t r = 0; r <= count; ++r) codes[static_cast<std::size_t>(r)] = static_cast<std::int32_t>(9900 + r % 200);
    columns.codes = reinterpret_cast<const char*>(codes.data() + 1);
    columns.code_stride = 4;
  }
  std::int64_t count;
  std::vector<char> slots;
  std::vector<std::int32_t> codes;
  CloneColumns columns;
};

struct Summed {
  CloneSums sums;
  std::vector<double> offsets, dist2;
};

// Nine varied fields in units of 1e-6, the identity as the factor, the offsets
// and distances into `out`.
ClonePlan Plan(Summed& out) {
  ClonePlan plan;
  plan.k = 9;
  for (int j = 0; j < 9; ++j) {
    plan.field[j] = j;
    plan.scale[j] = 1e-6L;
  }
  plan.scaled = true;
  static const std::vector<double> identity = [] {
    std::vector<double> m(81, 0);
    for (int j = 0; j < 9; ++j) m[static_cast<std::size_t>(j * 10)] = 1;
    return m;
  }();
  plan.factor = identity.data();
  plan.offsets = out.offsets.data();
  plan.dist2 = out.dist2.data();
  return plan;
}

Summed Sum(const Clones& clones, int threads) {
  Summed out;
  out.offsets.assign(static_cast<std::size_t>(clones.count * 9), -1);
  out.dist2.assign(static_cast<std::size_t>(clones.count), -1);
  EXPECT_TRUE(SumClones(Plan(out), clones.columns, clones.count, threads, {}, out.sums));
  return out;
}

// Every total, to the bit (the Reals' 10 bytes).
void ExpectSameSums(const CloneSums& a, const CloneSums& b) {
  for (int i = 0; i < kCloneValues; ++i) {
    EXPECT_EQ(a.differs[i], b.differs[i]);
    EXPECT_EQ(std::memcmp(&a.raw2[i], &b.raw2[i], kRealBytes), 0) << i;
    EXPECT_EQ(std::memcmp(&a.u[i], &b.u[i], kRealBytes), 0) << i;
    for (int j = 0; j < kCloneValues; ++j) EXPECT_EQ(std::memcmp(&a.uu[i][j], &b.uu[i][j], kRealBytes), 0) << i << j;
  }
  for (int band = 0; band < kCodeBands; ++band) EXPECT_EQ(a.bands[band], b.bands[band]);
  EXPECT_EQ(a.outside, b.outside);
  EXPECT_EQ(a.disagreeing, b.disagreeing);
}

TEST(CloneCheck, SameBitsForEveryThreadCount) {
  const Clones clones(13 * kCheckBlockClones + 17);
  // The reference: the blocks on this thread, one after the other, added in order.
  Summed reference;
  {
    reference.offsets.assign(static_cast<std::size_t>(clones.count * 9), -1);
    reference.dist2.assign(static_cast<std::size_t>(clones.count), -1);
    ClonePlan plan = Plan(reference);
    for (std::int64_t first = 0; first < clones.count; first += kCheckBlockClones) {
      CloneBlockSums block;
      SumCloneBlock(plan, clones.columns, first, std::min(first + kCheckBlockClones, clones.count), block);
      reference.sums.AddBlock(block);
    }
  }
  for (const int threads : {1, 2, 3, 8, 64}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    const Summed many = Sum(clones, threads);
    ExpectSameSums(many.sums, reference.sums);
    EXPECT_TRUE(many.offsets == reference.offsets);
    EXPECT_TRUE(many.dist2 == reference.dist2);
  }
  for (const double x : reference.dist2) ASSERT_GE(x, 0);
  std::int64_t counted = reference.sums.outside;
  for (const std::int64_t band : reference.sums.bands) counted += band;
  EXPECT_EQ(counted, clones.count);
  EXPECT_GT(reference.sums.outside, 0);
}

// The Kolmogorov-Smirnov distance on threads against the values sorted whole and
// walked once: the same bits for every thread count, counts that do not split
// evenly, ties, and a NaN (NaN).
TEST(CloneCheck, KolmogorovDistanceIsTheSortedWalk) {
  std::mt19937_64 random(3);
  std::chi_squared_distribution<double> chi(9);
  for (const std::int64_t count : {std::int64_t{1}, std::int64_t{7}, std::int64_t{100003}}) {
    std::vector<double> q(static_cast<std::size_t>(count));
    for (double& x : q) x = std::round(chi(random) * 1000) / 1000;  // ties among them
    std::vector<double> f;
    for (const double x : q) f.push_back(ChiSquareCdf(9, x));
    std::sort(f.begin(), f.end());
    double above = -1, below = -1;
    for (std::size_t r = 0; r < f.size(); ++r) {
      above = std::max(above, static_cast<double>(r + 1) / static_cast<double>(count) - f[r]);
      below = std::max(below, f[r] - static_cast<double>(r) / static_cast<double>(count));
    }
    const double expected = above > below ? above : below;
    for (const int threads : {1, 2, 3, 8, 64}) {
      double distance = -1;
      ASSERT_TRUE(KolmogorovDistance(q.data(), count, 9, threads, {}, distance));
      EXPECT_EQ(distance, expected) << count << " values, " << threads << " threads";
    }
  }
  std::vector<double> with_nan = {1, 2, std::nan(""), 4};
  double distance = 0;
  ASSERT_TRUE(KolmogorovDistance(with_nan.data(), 4, 9, 2, {}, distance));
  EXPECT_TRUE(std::isnan(distance));
}

}  // namespace
