// The deviate sources of the deterministic schemes hand, for every record and
// every shape of block, exactly the deviates of SigmaPointDeviates and LovDeviates;
// and through the record step's Real path they reach the products z(j)·L(k,j)
// whole, also where the double split of a deviate would not be exact.
#include "stats/scheme_deviates.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/split_real.h"
#include "stats/record_arithmetic.h"
#include "stats/record_step.h"
#include "stats/solution_files.h"
#include "stats/test_support.h"

namespace {

SigmaPoints Points(int n, Real alpha, Real beta = 2, Real kappa = 0) {
  SigmaPoints points;
  std::int32_t status = 1;
  std::string reason;
  MakeSigmaPoints(n, alpha, beta, kappa, points, status, reason);
  EXPECT_EQ(status, 0) << reason;
  return points;
}

LineOfVariations Lov(const Solution& s, const Matrix& factor, LovScaling scaling, LovSpacing spacing,
                     std::int64_t count, Real s_max) {
  LineOfVariations lov;
  std::int32_t status = 1;
  std::string reason;
  MakeLineOfVariations(s.n, s.covariance, factor, scaling, spacing, count, s_max, lov, status, reason);
  EXPECT_EQ(status, 0) << s.name << ": " << reason;
  return lov;
}

// Every record 1 .. records of `source` through blocks of the given sizes (in
// turn, from record 0 on), each deviate against reference(k), bit for bit; the room
// is filled with a marker first, and nothing beyond the block's clones may change.
template <typename Reference>
void ExpectSameDeviates(const DeviateSource& source, std::int64_t records, const std::vector<std::int64_t>& sizes,
                        Reference reference, const std::string& what) {
  const int n = source.parameter_count();
  ASSERT_EQ(source.form(), DeviateForm::kReals);
  std::int64_t first = 0;
  for (std::size_t b = 0; first <= records; ++b) {
    RecordBlock block;
    block.first = first;
    block.end = std::min(first + sizes[b % sizes.size()], records + 1);
    const std::size_t room_size = source.RealRoomFor(block.end - block.first);
    std::vector<Real> room(room_size + 4, Real(-7));
    const Real* z = source.RealDeviates(block, nullptr, room.data());
    for (std::int64_t r = block.first_clone(); r < block.end; ++r) {
      const Vector expected = reference(r);
      for (int i = 1; i <= n; ++i) {
        ASSERT_TRUE(SameBits(z[n * (r - block.first_clone()) + (i - 1)], expected(i)))
            << what << " record " << r << " deviate " << i;
      }
    }
    for (std::size_t k = room_size; k < room.size(); ++k) ASSERT_TRUE(SameBits(room[k], Real(-7))) << what;
    first = block.end;
  }
}

// Blocks of one record, of a few, of more than a pipeline block, and one block for
// the whole run, starting at record 0 and in the middle. Faults guarded: record r
// given the deviates of r - 1 (the nominal counted as a clone), the minus points
// before the plus points, a block's first record taken from the run's start, the
// probability grid's sigma of the wrong k, deviates written beyond the room.
TEST(SchemeDeviates, EveryRecordAsTheScheme) {
  const std::vector<std::vector<std::int64_t>> shapes = {{1}, {3, 1, 7}, {1500}, {1 << 20}};
  for (const char* file : {"eros_6.txt", "67p_9.txt"}) {
    const Solution s = SampleSolution(file);
    const RunMatrices run = FactorAndInverse(s.n, s.covariance);
    for (const Real alpha : {1.0L, 1e-3L}) {
      const SigmaPoints points = Points(s.n, alpha, 2, 3 - s.n);
      const SigmaPointSource source(points);
      for (const auto& sizes : shapes) {
        ExpectSameDeviates(source, points.records(), sizes, [&](std::int64_t k) {
          Vector z;
          std::int32_t status = 1;
          SigmaPointDeviates(points, k, z, status);
          EXPECT_EQ(status, 0);
          return z;
        }, std::string(file) + " sigma points");
      }
    }
    for (const LovSpacing spacing : {LovSpacing::kUniform, LovSpacing::kProbability}) {
      for (const std::int64_t count : {1, 2, 2001}) {
        const LineOfVariations lov = Lov(s, run.factor, LovScaling::kSigma, spacing, count, 3);
        const LovSource source(lov);
        for (const auto& sizes : shapes) {
          ExpectSameDeviates(source, count, sizes, [&](std::int64_t k) {
            Vector z;
            std::int32_t status = 1;
            LovDeviates(lov, k, z, status);
            EXPECT_EQ(status, 0);
            return z;
          }, std::string(file) + " line of variations, count " + std::to_string(count));
        }
      }
    }
  }
}

// The edge of the double split: deviates below 1e-288 (alpha = 1e-310 puts s =
// alpha sqrt(n) near 3e-310, among the subnormal doubles;
// S_max = 1e-320 puts every sigma_k u(j) among the subnormal doubles) and above
// 1e308 (S_max = 1e400), where SplitReal would lose the deviate's low bits or
// overflow; the test makes sure the split would indeed have failed. Through the record step's Real path the offsets are still
// exactly the record step's arithmetic on the deviates themselves (for the sigma
// points: fl(+-s L(r,i)) for r >= i and 0 above). Fault guarded: the schemes'
// deviates squeezed through the double split (offsets off by far more than an ulp,
// or infinite).
TEST(SchemeDeviates, ExactBeyondTheDoubleSplit) {
  const Solution s = SampleSolution("67p_9.txt");
  const int n = s.n;
  const RunMatrices run = FactorAndInverse(n, s.covariance);
  RecordStep step(n, run.factor, run.inverse);
  Real sums[kMaxVariedParameters];
  std::int32_t code = 0;

  const SigmaPoints points = Points(n, 1e-310L);
  double high = 0, low = 0;
  SplitReal(points.scale, high, low);
  EXPECT_FALSE(SameBits(JoinReal(high, low), points.scale)) << "the split would have been exact: no edge tested";
  const SigmaPointSource sigma_source(points);
  RecordBlock all;
  all.first = 0;
  all.end = points.records() + 1;
  std::vector<Real> room(sigma_source.RealRoomFor(all.end));
  const Real* z = sigma_source.RealDeviates(all, nullptr, room.data());
  for (std::int64_t k = 1; k <= points.records(); ++k) {
    step.RunReals(z + n * (k - 1), sums, code);
    const int i = static_cast<int>(k <= n ? k : k - n);
    const Real s_signed = k <= n ? points.scale : -points.scale;
    for (int r = 1; r <= n; ++r) {
      const Real expected = r >= i ? s_signed * run.factor(r, i) : Real(0);
      ASSERT_EQ(step.offsets()[r - 1], expected) << "record " << k << " row " << r;
      ASSERT_NE(step.offsets()[r - 1] == 0, r >= i) << "record " << k << " row " << r;
    }
  }

  for (const Real s_max : {1e-320L, 1e400L}) {
    const LineOfVariations lov = Lov(s, run.factor, LovScaling::kSigma, LovSpacing::kUniform, 4, s_max);
    const LovSource lov_source(lov);
    RecordBlock block;
    block.first = 0;
    block.end = 5;
    std::vector<Real> lov_room(lov_source.RealRoomFor(5));
    const Real* lz = lov_source.RealDeviates(block, nullptr, lov_room.data());
    bool split_exact = true;
    for (std::int64_t k = 1; k <= 4; ++k) {
      Vector zk(n);
      for (int j = 1; j <= n; ++j) {
        zk(j) = lz[n * (k - 1) + (j - 1)];
        SplitReal(zk(j), high, low);
        split_exact = split_exact && SameBits(JoinReal(high, low), zk(j));
      }
      step.RunReals(lz + n * (k - 1), sums, code);
      const Vector d = OffsetsOf(n, run.factor, zk);
      for (int r = 1; r <= n; ++r) {
        ASSERT_TRUE(SameBits(step.offsets()[r - 1], d(r))) << "S_max " << static_cast<double>(s_max) << " record "
                                                            << k << " row " << r;
        ASSERT_TRUE(std::isfinite(d(r)) && d(r) != 0) << "row " << r;
      }
    }
    EXPECT_FALSE(split_exact) << "S_max " << static_cast<double>(s_max) << ": no deviate beyond the split";
  }
}

}  // namespace
