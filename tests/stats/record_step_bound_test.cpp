// The record step settles most codes from a double-precision bound on (Q·100)/n
// and computes Q only when the bound leaves b open. Against the steps written out
// plainly (d = L z, the row products, MakeDeviationCode), record by record: the
// offsets, the code and the squared distance, bit for bit, for covariances as
// badly scaled as real ones, for matrices the bound must refuse, for values of
// (Q·100)/n put on a half-integer, and for an inverse changed between records
// (and the step made again from it, drawing on from the same generator).
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "stats/cholesky.h"
#include "stats/invert.h"
#include "stats/record_step.h"
#include "support/record_references.h"
#include "test_support.h"

namespace {

// The record step as written (PlainRecord), its deviates from NormalDeviate.
struct PlainStep {
  PlainStep(int n, const Matrix& L, const Matrix& M, TimeOfDay clock)
      : n(n), L(L), M(M), clock(clock), uniform(this->clock), normal(uniform) {}
  void Run(Vector& d, Real& q, std::int32_t& code) {
    Vector z(n);
    for (int k = 1; k <= n; ++k) z(k) = normal(1);
    PlainRecord(n, L, M, z, d, q, code);
  }
  int n;
  const Matrix& L;
  const Matrix& M;
  FixedClock clock;
  UniformGenerator uniform;
  NormalDeviate normal;
};

// Runs `records` records of RecordStep (its offsets and its values, each on deviates
// from NormalDeviate, and its values on deviates from DrawPolarPairs and
// PolarPairsToDeviates on a third twin) and of the plain steps side by side;
// `before` may change M before each record (it gets the record number) and
// returns true when it did: the steps are then made again from L and the new M,
// drawing on from their generators where they were.
template <typename Before>
void Compare(int n, const Matrix& L, Matrix& M, long records, Before before) {
  const TimeOfDay clock{10, 20, 30, 405};
  FixedClock step_clock(clock);
  UniformGenerator uniform(step_clock);
  NormalDeviate normal(uniform);
  std::optional<DrawnStep> step(std::in_place, n, L, M, normal);
  PlainStep plain(n, L, M, clock);
  // The values base + d, on a twin generator.
  FixedClock sums_clock(clock);
  UniformGenerator sums_uniform(sums_clock);
  NormalDeviate sums_normal(sums_uniform);
  std::vector<Real> base(static_cast<std::size_t>(n)), sums(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) base[static_cast<std::size_t>(k)] = 0.37L * k - 1.25L;
  std::optional<DrawnStep> summed(std::in_place, n, L, M, sums_normal, base.data());
  // The clone pipeline's deviates, from DrawPolarPairs and PolarPairsToDeviates on a
  // third twin, drawn a few pairs at a time.
  FixedClock piped_clock(clock);
  UniformGenerator piped_uniform(piped_clock);
  std::optional<RecordStep> piped(std::in_place, n, L, M, base.data());
  std::vector<double> stream;  // deviates as (high, low), from `used` on not yet taken
  std::size_t used = 0;
  std::vector<Real> piped_sums(static_cast<std::size_t>(n));
  std::vector<std::int32_t> pairs;
  std::vector<double> fresh;
  Vector d(n), e(n);
  long failures = 0;
  for (long record = 1; record <= records; ++record) {
    if (before(record)) {
      step.emplace(n, L, M, normal);
      summed.emplace(n, L, M, sums_normal, base.data());
      piped.emplace(n, L, M, base.data());
    }
    std::int32_t code = -1, expected_code = -2, sums_code = -3, piped_code = -4;
    Real q = 0;
    step->Run(record, d, code);
    summed->RunSums(record, sums.data(), sums_code);
    while (stream.size() - used < 2 * static_cast<std::size_t>(n)) {
      const int count = 1 + static_cast<int>(record % 7);
      pairs.assign(static_cast<std::size_t>(count) * kPolarPairWords, 0);
      fresh.assign(static_cast<std::size_t>(count) * 4, 0.0);
      DrawPolarPairs(piped_uniform, pairs.data(), count);
      PolarPairsToDeviates(pairs.data(), count, fresh.data());
      stream.erase(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(used));
      used = 0;
      stream.insert(stream.end(), fresh.begin(), fresh.end());
    }
    piped->Run(stream.data() + used, piped_sums.data(), piped_code);
    used += 2 * static_cast<std::size_t>(n);
    plain.Run(e, q, expected_code);
    bool same = code == expected_code && SameBits(step->squared_distance(), q);
    same = same && sums_code == expected_code && SameBits(summed->squared_distance(), q);
    same = same && piped_code == expected_code && SameBits(piped->squared_distance(), q);
    for (int k = 1; k <= n; ++k) same = same && SameBits(d(k), e(k));
    for (int k = 1; k <= n; ++k) {
      const std::size_t at = static_cast<std::size_t>(k - 1);
      same = same && SameBits(sums[at], base[at] + e(k)) && SameBits(piped_sums[at], base[at] + e(k));
    }
    if (!same && ++failures <= 5) {
      ADD_FAILURE() << "record " << record << ": code " << code << " vs " << expected_code << ", Q "
                    << static_cast<double>(step->squared_distance()) << " vs " << static_cast<double>(q);
    }
  }
  EXPECT_EQ(failures, 0);
}

// A covariance with standard deviations spread over many decades and strong
// correlations, factorised and inverted as a run does it.
struct Covariance {
  Covariance(int n, std::uint64_t seed, double decades) : n(n), l(n), m(n) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> normal;
    std::vector<Real> a(static_cast<std::size_t>(n * n));
    for (Real& x : a) x = normal(rng);
    std::vector<Real> sd(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) sd[static_cast<std::size_t>(i)] = powl(10, -3 - decades * (rng() % 1000) / 1000.0L);
    Matrix c(n);
    for (int i = 1; i <= n; ++i) {
      for (int j = 1; j <= n; ++j) {
        Real s = 0;
        for (int k = 0; k < n; ++k) s += a[static_cast<std::size_t>((i - 1) * n + k)] * a[static_cast<std::size_t>((j - 1) * n + k)];
        if (i == j) s += 0.01L * n;
        c(i, j) = s * sd[static_cast<std::size_t>(i - 1)] * sd[static_cast<std::size_t>(j - 1)];
      }
    }
    m = c;
    std::int32_t status = -9;
    InvertMatrix(n, m, status);
    EXPECT_EQ(status, 0);
    Matrix work = c;
    CholDec(n, work, l, status);
    EXPECT_EQ(status, 0);
  }
  int n;
  Matrix l, m;
};

TEST(RecordStepBound, BadlyScaledCovariances) {
  for (int n = 1; n <= 10; ++n) {
    for (double decades : {0.0, 8.0, 20.0}) {
      SCOPED_TRACE(::testing::Message() << "n=" << n << " decades=" << decades);
      Covariance cov(n, 1000 + static_cast<std::uint64_t>(n * 10 + decades), decades);
      Compare(n, cov.l, cov.m, 20000, [](long) { return false; });
    }
  }
}

// Inverses the bound must leave to Q: entries beyond the double range it allows,
// an infinity, a NaN, a zero row (so offsets give Q = 0 exactly), and more
// parameters than its work space holds.
TEST(RecordStepBound, InversesOutsideTheBound) {
  Covariance cov(6, 7, 4.0);
  struct Case {
    const char* what;
    Real value;
  };
  const Case cases[] = {{"huge entry", 1e300L},
                        {"tiny entry", 1e-300L},
                        {"infinity", std::numeric_limits<Real>::infinity()},
                        {"NaN", std::numeric_limits<Real>::quiet_NaN()},
                        {"zero", 0.0L}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Matrix m = cov.m;
    m(2, 3) = c.value;
    Compare(6, cov.l, m, 2000, [](long) { return false; });
  }
  Matrix zero_row = cov.m;
  for (int j = 1; j <= 6; ++j) zero_row(1, j) = 0;
  Compare(6, cov.l, zero_row, 2000, [](long) { return false; });
  Covariance wide(17, 11, 6.0);
  Compare(17, wide.l, wide.m, 2000, [](long) { return false; });
}

// Factors with an entry no double holds (beyond the doubles' range, below their
// normal range), not a number or a negative zero: the offsets are still the
// products in Real arithmetic, and the bound refuses what it cannot take.
TEST(RecordStepBound, FactorsBeyondTheDoubles) {
  Covariance cov(8, 5, 6.0);
  for (const Real value : {1e400L, 1e-4000L, 1e-310L, std::numeric_limits<Real>::quiet_NaN(), -0.0L}) {
    SCOPED_TRACE(static_cast<double>(value));
    Matrix l = cov.l;
    l(6, 3) = value;
    Compare(8, l, cov.m, 2000, [](long) { return false; });
  }
}

// (Q·100)/n set on k + 0.5 (b then depends on the last bits of Q, and ties go to
// even) or just beside it: before each record, M = c·I with c chosen from that
// record's offsets, known from a twin generator.
TEST(RecordStepBound, HalfIntegersAreSettledByQ) {
  for (int n : {1, 6, 9}) {
    SCOPED_TRACE(n);
    Matrix l(n), m(n);
    for (int k = 1; k <= n; ++k) l(k, k) = 1;
    FixedClock twin_clock({10, 20, 30, 405});
    UniformGenerator twin_uniform(twin_clock);
    NormalDeviate twin(twin_uniform);
    Compare(n, l, m, 3000, [&](long record) {
      Real sum = 0;  // d = z with L = I; Q = c·(sum of z²)
      for (int k = 1; k <= n; ++k) {
        const Real z = twin(1);
        sum = z * z + sum;
      }
      const Real target = (record % 400) + 0.5L;
      Real c = target * n / (100 * sum);
      const int nudge = static_cast<int>(record % 5) - 2;  // a few units of the last bit either way
      for (int u = 0; u < std::abs(nudge); ++u) c = std::nextafter(c, nudge > 0 ? 2 * c : 0.0L);
      for (int r = 1; r <= n; ++r)
        for (int j = 1; j <= n; ++j) m(r, j) = r == j ? c : 0;
      return true;
    });
  }
}

// The step works from its own copies of L and M: a change to them counts for a
// step made after it, and not for one made before.
TEST(RecordStepBound, ChangedInverseCountsForTheNextStep) {
  Covariance cov(9, 3, 10.0);
  Matrix m = cov.m;
  Compare(9, cov.l, m, 6000, [&](long record) {
    if (record % 1000 != 0) return false;
    m(1 + record / 1000 % 9, 5) *= 3;
    return true;
  });

  // A step made before the change keeps the matrices it was made with.
  const TimeOfDay clock{10, 20, 30, 405};
  FixedClock clock_a(clock), clock_b(clock);
  UniformGenerator uniform_a(clock_a), uniform_b(clock_b);
  NormalDeviate normal_a(uniform_a), normal_b(uniform_b);
  Matrix l = cov.l;
  m = cov.m;
  DrawnStep changed(9, l, m, normal_a);
  DrawnStep kept(9, cov.l, cov.m, normal_b);
  for (int r = 1; r <= 9; ++r) {
    l(r, 1) *= 2;
    m(r, r) *= 5;
  }
  Vector d_changed(9), d_kept(9);
  for (long record = 1; record <= 200; ++record) {
    std::int32_t code_changed = -1, code_kept = -2;
    changed.Run(record, d_changed, code_changed);
    kept.Run(record, d_kept, code_kept);
    ASSERT_EQ(code_changed, code_kept) << record;
    ASSERT_TRUE(SameBits(changed.squared_distance(), kept.squared_distance())) << record;
    for (int k = 1; k <= 9; ++k) ASSERT_TRUE(SameBits(d_changed(k), d_kept(k))) << record << " " << k;
  }
}

}  // namespace
