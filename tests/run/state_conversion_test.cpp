// The conversion driver: every thread count gives the bits of one column call over
// all records, the first refused record is the lowest whatever the threads, a stop
// is asked on the calling thread and ends the conversion, and the fault texts say
// what is wrong.
#include "run/state_conversion.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "orbit/orbit_constants.h"

namespace {

constexpr Real kEpoch = 2460000.5L;

// Records of every kind of conic, spread over many chunks: e from 0 to 4 with
// parabolas and near-parabolas, q from 0.1 to 30 au, tp up to 10^4 days away.
std::vector<ConicElements> ManyRecords(std::size_t n) {
  std::vector<ConicElements> r(n);
  const Real es[] = {0, 0.1L, 0.6L, 0.97L, 0.9999999L, 1, 1.0000001L, 1.5L, 4};
  for (std::size_t k = 0; k < n; ++k) {
    ConicElements& el = r[k];
    el.e = es[k % 9];
    el.q = 0.1L + static_cast<Real>(k % 301) * 0.1L;
    el.tp = kEpoch - 10000 + static_cast<Real>(k % 2003) * 10;
    el.node = static_cast<Real>(k % 360);
    el.w = static_cast<Real>((7 * k) % 360) + 0.25L;
    el.i = static_cast<Real>((13 * k) % 181);
  }
  return r;
}

ElementColumns ColumnsOf(const std::vector<ConicElements>& r) {
  return {ColumnOf(r.data(), &ConicElements::e),    ColumnOf(r.data(), &ConicElements::q),
          ColumnOf(r.data(), &ConicElements::tp),   ColumnOf(r.data(), &ConicElements::node),
          ColumnOf(r.data(), &ConicElements::w),    ColumnOf(r.data(), &ConicElements::i)};
}
MutableStateColumns OutColumns(std::vector<CartesianState>& s) {
  return {MutableColumnOf(s.data(), &CartesianState::x),  MutableColumnOf(s.data(), &CartesianState::y),
          MutableColumnOf(s.data(), &CartesianState::z),  MutableColumnOf(s.data(), &CartesianState::vx),
          MutableColumnOf(s.data(), &CartesianState::vy), MutableColumnOf(s.data(), &CartesianState::vz)};
}
StateColumns ConstColumnsOf(const std::vector<CartesianState>& s) {
  return {ColumnOf(s.data(), &CartesianState::x),  ColumnOf(s.data(), &CartesianState::y),
          ColumnOf(s.data(), &CartesianState::z),  ColumnOf(s.data(), &CartesianState::vx),
          ColumnOf(s.data(), &CartesianState::vy), ColumnOf(s.data(), &CartesianState::vz)};
}
MutableElementColumns OutColumns(std::vector<ConicElements>& r) {
  return {MutableColumnOf(r.data(), &ConicElements::e),    MutableColumnOf(r.data(), &ConicElements::q),
          MutableColumnOf(r.data(), &ConicElements::tp),   MutableColumnOf(r.data(), &ConicElements::node),
          MutableColumnOf(r.data(), &ConicElements::w),    MutableColumnOf(r.data(), &ConicElements::i)};
}

// n records with every byte zero, the padding of the Reals too, so that records
// compare byte for byte.
template <typename T>
std::vector<T> Zeroed(std::size_t n) {
  std::vector<T> v(n);
  std::memset(static_cast<void*>(v.data()), 0, n * sizeof(T));
  return v;
}

template <typename T>
bool SameBytes(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

// Guards the split among threads: a chunk converted twice, skipped, or written
// into another chunk's records, and a worker that shared state with another, show
// as other bytes than the one-call conversion's (the records are zeroed first, so
// a record left out stays zero). Counts that end inside a chunk and below one
// chunk are among them.
TEST(ConvertToStates, EveryThreadCountGivesTheBitsOfOneCall) {
  const std::size_t n = 9 * kConversionChunk + 77;
  const std::vector<ConicElements> records = ManyRecords(n);
  for (ReferenceFrame frame : {ReferenceFrame::kEcliptic, ReferenceFrame::kEquatorial}) {
    std::vector<CartesianState> expected = Zeroed<CartesianState>(n);
    std::size_t failed = 0;
    std::int32_t status = 0;
    StatesFromElements(0, n, ColumnsOf(records), kEpoch, kGmSun, frame, OutColumns(expected), failed, status);
    ASSERT_EQ(status, 0);
    for (const std::size_t count : {n, kConversionChunk - 5, std::size_t{1}}) {
      for (const int threads : {1, 2, 3, 8, 64}) {
        SCOPED_TRACE(testing::Message() << "count " << count << ", threads " << threads);
        std::vector<CartesianState> got = Zeroed<CartesianState>(count);
        const ConversionOutcome outcome =
            ConvertToStates(count, ColumnsOf(records), kEpoch, kGmSun, frame, OutColumns(got), threads);
        ASSERT_EQ(outcome.end, ConversionEnd::kDone);
        const std::vector<CartesianState> want(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(count));
        EXPECT_TRUE(SameBytes(got, want));
      }
    }
    // And back: the elements of those states, the same way.
    std::vector<ConicElements> back = Zeroed<ConicElements>(n);
    ElementsFromStates(0, n, ConstColumnsOf(expected), kEpoch, kGmSun, frame, OutColumns(back), failed, status);
    ASSERT_EQ(status, 0);
    for (const int threads : {1, 5}) {
      std::vector<ConicElements> got = Zeroed<ConicElements>(n);
      const ConversionOutcome outcome =
          ConvertToElements(n, ConstColumnsOf(expected), kEpoch, kGmSun, frame, OutColumns(got), threads);
      ASSERT_EQ(outcome.end, ConversionEnd::kDone);
      EXPECT_TRUE(SameBytes(got, back)) << threads << " threads";
    }
  }
}

// Guards the report of a refused record: it must be the lowest bad index of the
// whole array for every thread count, though a worker may meet a higher one first
// (the bad records lie in later and earlier chunks, and in the last chunk). In the
// last two cases the lowest bad record is met first in time and higher ones later,
// at the ends of chunks begun while its chunk was under way: a driver that keeps
// the last refused record instead of the lowest names one of those.
TEST(ConvertToStates, NamesTheLowestRefusedRecordForEveryThreadCount) {
  struct Case {
    std::vector<std::size_t> bad;  // records made unconvertible (q = -1)
    std::size_t expected;
  };
  const std::size_t n = 12 * kConversionChunk + 3;
  const Case kCases[] = {
      {{n - 1}, n - 1},
      {{7 * kConversionChunk + 1, 3 * kConversionChunk + 100}, 3 * kConversionChunk + 100},
      {{11 * kConversionChunk, 5, 6}, 5},
      {{0}, 0},
      {{5, 2 * kConversionChunk - 1, 3 * kConversionChunk - 1, 8 * kConversionChunk - 1}, 5},
      {{kConversionChunk - 1, 2 * kConversionChunk - 1, 3 * kConversionChunk - 1}, kConversionChunk - 1},
  };
  for (const Case& c : kCases) {
    std::vector<ConicElements> records = ManyRecords(n);
    for (const std::size_t k : c.bad) records[k].q = -1;
    for (const int threads : {1, 2, 4, 8, 13}) {
      std::vector<CartesianState> got(n);
      const ConversionOutcome outcome =
          ConvertToStates(n, ColumnsOf(records), kEpoch, kGmSun, ReferenceFrame::kEcliptic, OutColumns(got), threads);
      EXPECT_EQ(outcome.end, ConversionEnd::kRefused);
      EXPECT_EQ(outcome.failed_record, c.expected) << threads << " threads";
    }
  }
}

// Guards the stop: it is asked on the calling thread only (the Python side takes
// the GIL there), while the workers run, and a true answer ends the conversion
// before it is through (the last chunk is then not converted).
TEST(ConvertToStates, StopsWhenTheCallingThreadIsTold) {
  const std::size_t n = 400 * kConversionChunk;  // about a second of one core
  const std::vector<ConicElements> records = ManyRecords(n);
  for (const int threads : {1, 3}) {
    std::vector<CartesianState> got = Zeroed<CartesianState>(n);
    const std::thread::id caller = std::this_thread::get_id();
    int asked = 0;
    bool elsewhere = false;
    const ConversionOutcome outcome =
        ConvertToStates(n, ColumnsOf(records), kEpoch, kGmSun, ReferenceFrame::kEcliptic, OutColumns(got), threads,
                        [&] {
                          elsewhere = elsewhere || std::this_thread::get_id() != caller;
                          return ++asked == 2;
                        });
    EXPECT_EQ(outcome.end, ConversionEnd::kStopped);
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(elsewhere);
    EXPECT_EQ(got[n - 1].x, 0) << "the last record was converted after the stop";
  }
}

// Guards the texts that name what is wrong with a refused record, one per check of
// StateFromElements and ElementsFromState, in their order.
TEST(FaultTexts, SayWhatIsWrong) {
  const Real nan = std::numeric_limits<Real>::quiet_NaN();
  const Real inf = std::numeric_limits<Real>::infinity();
  struct ElementsCase {
    ConicElements el;
    const char* text;
  };
  const ElementsCase kElements[] = {
      {{nan, 1, kEpoch, 0, 0, 0}, "e is not a number"},
      {{0.5L, 1, kEpoch, 0, 0, -inf}, "i is -inf"},
      {{0.5L, 1, kEpoch, inf, 0, 0}, "node is inf"},
      {{0.5L, 0, kEpoch, 0, 0, 0}, "q is 0; the perihelion distance must be above 0"},
      {{0.5L, -2.5L, kEpoch, 0, 0, 0}, "q is -2.5; the perihelion distance must be above 0"},
      {{-0.25L, 1, kEpoch, 0, 0, 0}, "e is -0.25; the eccentricity must be 0 or more"},
      {{0.5L, 1e-2000L, kEpoch + 1, 0, 0, 0},
       "its state leaves the range of the 80-bit reals (q 9.99999999999999999989e-2001 au, e 0.5)"},  // 1e-2000L
  };
  for (const ElementsCase& c : kElements) {
    EXPECT_EQ(ElementsFaultText(c.el), c.text);
    CartesianState s;
    std::int32_t status = 0;
    StateFromElements(c.el, kEpoch, kGmSun, ReferenceFrame::kEcliptic, s, status);
    EXPECT_EQ(status, -1) << c.text << ": the conversion takes what the text refuses";
  }
  struct StateCase {
    CartesianState s;
    const char* text;
  };
  const StateCase kStates[] = {
      {{1, 0, nan, 0, 0.01L, 0}, "z is not a number"},
      {{1, 0, 0, 0, -inf, 0}, "vy is -inf"},
      {{0, 0, 0, 0, 0.01L, 0}, "the position is zero"},
      {{1, 2, 3, 0.01L, 0.02L, 0.03L},
       "the velocity is along the position: a radial orbit has no perihelion distance above 0"},
  };
  for (const StateCase& c : kStates) {
    EXPECT_EQ(StateFaultText(c.s), c.text);
    ConicElements el;
    std::int32_t status = 0;
    ElementsFromState(c.s, kEpoch, kGmSun, ReferenceFrame::kEcliptic, el, status);
    EXPECT_EQ(status, -1) << c.text << ": the conversion takes what the text refuses";
  }
}

}  // namespace
