// The orbit layer's conversions: 10^6 elliptic records from elements to states on
// one thread (the figure bench/states_numpy.py compares numpy float64 with), and
// the single calls of each kind of conic.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "orbit/angles.h"
#include "orbit/conic.h"
#include "orbit/conic_columns.h"
#include "orbit/orbit_constants.h"

namespace {

// Times conversions between conic elements and Cartesian states, one record at a time and over
// whole columns, and the sine and cosine in degrees. Input is built before the timing loop, so the
// loop holds the conversions and little else. The elliptic benchmarks draw their input from
// EllipticRecords, which starts from the same seed each time, so their figures refer to the same
// orbits. kEpoch is shared by the records and the conversion calls, which keeps the time from
// perihelion within the range the records were drawn for.
constexpr Real kEpoch = 2460000.5L;

// 10^6 elliptic orbits spread as bench/states_numpy.py spreads them: e in [0, 0.95),
// q in [0.5, 5) au, tp within 4000 days of the epoch, every angle. A fixed
// congruential generator, so every run converts the same records.
std::vector<ConicElements> EllipticRecords(std::size_t n) {
  std::vector<ConicElements> r(n);
  std::uint64_t x = 12345;
  // Unsigned arithmetic wraps modulo 2^64, so the sequence is well defined and the same on every
  // platform.
  auto next = [&x] {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    // The shift keeps the upper 53 bits, an integer below 2^53, so the scaled result stays below
    // 1. A state with x >> 11 equal to 2^52 gives 0.5.
    return static_cast<Real>(x >> 11) * 0x1p-53L;  // [0, 1)
  };
  for (ConicElements& el : r) {
    // The draws are taken in the order of these six lines, so moving, adding or removing one
    // changes every later value and makes earlier timings incomparable. A draw of 0.5 here gives e
    // = 0.475, and one of 0.5 on the next line gives q = 2.75.
    el.e = 0.95L * next();
    el.q = 0.5L + 4.5L * next();
    el.tp = kEpoch - 4000 + 8000 * next();
    el.node = 360 * next();
    el.w = 360 * next();
    el.i = 180 * next();
  }
  return r;
}

void BM_StatesFromElementsElliptic(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const std::vector<ConicElements> records = EllipticRecords(n);
  // Sized before the columns are built from out.data(), because a later reallocation would leave
  // them pointing at freed memory.
  std::vector<CartesianState> out(n);
  // The columns are matched by position: e, q, tp, node, w, i.
  const ElementColumns in{ColumnOf(records.data(), &ConicElements::e),    ColumnOf(records.data(), &ConicElements::q),
                          ColumnOf(records.data(), &ConicElements::tp),   ColumnOf(records.data(), &ConicElements::node),
                          ColumnOf(records.data(), &ConicElements::w),    ColumnOf(records.data(), &ConicElements::i)};
  const MutableStateColumns states{MutableColumnOf(out.data(), &CartesianState::x),
                                   MutableColumnOf(out.data(), &CartesianState::y),
                                   MutableColumnOf(out.data(), &CartesianState::z),
                                   MutableColumnOf(out.data(), &CartesianState::vx),
                                   MutableColumnOf(out.data(), &CartesianState::vy),
                                   MutableColumnOf(out.data(), &CartesianState::vz)};
  for (auto _ : state) {
    std::size_t failed = 0;
    // Reset in each pass, so the check after the call concerns that pass alone. A failure ends the
    // program rather than letting a pass with failed records count as a timing.
    std::int32_t status = 0;
    StatesFromElements(0, n, in, kEpoch, kGmSun, ReferenceFrame::kEcliptic, states, failed, status);
    if (status != 0) std::abort();
    benchmark::DoNotOptimize(out.data());
  }
  // Turns the report into records per second: 10 passes over 1000000 records count as 10000000
  // items.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_StatesFromElementsElliptic)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The elliptic fast path's A/B: the same records one call after another, by
// StateFromElements (EllipticAnomaly) and by StateFromElementsPlain
// (UniversalAnomaly for the ellipses too).
using StateFunction = void (*)(const ConicElements&, Real, Real, ReferenceFrame, CartesianState&, std::int32_t&);
// The function is a template argument, so each instance names its callee at compile time and
// neither side of the comparison goes through a pointer chosen at run time.
template <StateFunction kState>
void BM_EllipticCalls(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const std::vector<ConicElements> records = EllipticRecords(n);
  std::vector<CartesianState> out(n);
  for (auto _ : state) {
    for (std::size_t k = 0; k < n; ++k) {
      std::int32_t status = 0;
      kState(records[k], kEpoch, kGmSun, ReferenceFrame::kEcliptic, out[k], status);
      if (status != 0) std::abort();
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_EllipticCalls<StateFromElements>)
    ->Name("BM_EllipticCallsFast")
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EllipticCalls<StateFromElementsPlain>)
    ->Name("BM_EllipticCallsPlain")
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

void BM_ElementsFromStatesElliptic(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const std::vector<ConicElements> records = EllipticRecords(n);
  std::vector<CartesianState> states(n);
  // The input states are made here, outside the timing, with the same epoch, kGmSun and frame as
  // the timed call, so that call works on the same ellipses in reverse.
  for (std::size_t k = 0; k < n; ++k) {
    std::int32_t status = 0;
    StateFromElements(records[k], kEpoch, kGmSun, ReferenceFrame::kEcliptic, states[k], status);
  }
  std::vector<ConicElements> out(n);
  const StateColumns in{ColumnOf(states.data(), &CartesianState::x),  ColumnOf(states.data(), &CartesianState::y),
                        ColumnOf(states.data(), &CartesianState::z),  ColumnOf(states.data(), &CartesianState::vx),
                        ColumnOf(states.data(), &CartesianState::vy), ColumnOf(states.data(), &CartesianState::vz)};
  const MutableElementColumns elements{
      MutableColumnOf(out.data(), &ConicElements::e),    MutableColumnOf(out.data(), &ConicElements::q),
      MutableColumnOf(out.data(), &ConicElements::tp),   MutableColumnOf(out.data(), &ConicElements::node),
      MutableColumnOf(out.data(), &ConicElements::w),    MutableColumnOf(out.data(), &ConicElements::i)};
  for (auto _ : state) {
    std::size_t failed = 0;
    std::int32_t status = 0;
    ElementsFromStates(0, n, in, kEpoch, kGmSun, ReferenceFrame::kEcliptic, elements, failed, status);
    if (status != 0) std::abort();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ElementsFromStatesElliptic)->Arg(1000000)->Unit(benchmark::kMillisecond);

// SinCosDegrees (the table and the short series) against its plain form
// (SinCosDegreesByLibrary: sincosl after the same reduction), on 10^6 random angles
// in [0, 360).
using SinCosFunction = void (*)(Real, Real&, Real&);
template <SinCosFunction kSinCos>
void BM_SinCos(benchmark::State& state) {
  std::vector<Real> angles(1000000);
  // Both instances start from this seed, so the two sine and cosine forms see identical angles in
  // the same order.
  std::uint64_t x = 777;
  for (Real& a : angles) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    a = 360 * (static_cast<Real>(x >> 11) * 0x1p-53L);
  }
  for (auto _ : state) {
    Real sum = 0;
    for (const Real a : angles) {
      Real s, c;
      kSinCos(a, s, c);
      // Adding both results makes the sine and the cosine count as used; otherwise the compiler
      // could drop work whose result is never read.
      sum += s + c;
    }
    benchmark::DoNotOptimize(sum);
  }
  // The literal has to match the size of angles above, since this benchmark takes no argument.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1000000);
}
BENCHMARK(BM_SinCos<SinCosDegrees>)->Name("BM_SinCosDegrees")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SinCos<SinCosDegreesByLibrary>)->Name("BM_SinCosDegreesByLibrary")->Unit(benchmark::kMillisecond);

// One call per kind: circular, elliptic, near-parabolic, parabolic, hyperbolic.
void BM_StateFromElements(benchmark::State& state) {
  // The benchmark's argument is the index into this array, so the range registered below must stay
  // within 0 to 4.
  const Real es[] = {0, 0.5L, 0.9995L, 1, 3};
  ConicElements el;
  el.e = es[state.range(0)];
  // Giving the size as the perihelion distance lets one record serve every kind of conic: q/(1 -
  // e) is 2.4 for e = 0.5 but has no finite value for the parabola.
  el.q = 1.2L;
  // Perihelion lies 200 days before the epoch, so the call has to solve for a position away from
  // perihelion, where the anomaly would simply be zero.
  el.tp = kEpoch - 200;
  el.node = 40;
  el.w = 120;
  el.i = 12;
  for (auto _ : state) {
    CartesianState s;
    std::int32_t status = 0;
    StateFromElements(el, kEpoch, kGmSun, ReferenceFrame::kEquatorial, s, status);
    benchmark::DoNotOptimize(s);
  }
}
// DenseRange includes both ends, which gives five benchmarks, one for each eccentricity.
BENCHMARK(BM_StateFromElements)->DenseRange(0, 4);

}  // namespace
