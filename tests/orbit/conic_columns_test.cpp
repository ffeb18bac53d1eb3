// The column forms against the single calls, bit for bit, on a packed unaligned
// layout (as numpy may hand over), and their stop at the first refused record.
#include "orbit/conic_columns.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "orbit/orbit_constants.h"
#include "support/real_bits.h"

namespace {

constexpr Real kEpoch = 2460000.5L;

// A packed record of 99 bytes: a 3-byte tag, then six Reals of 16 bytes in an order
// of their own, so no field is aligned and the stride is no multiple of 16.
constexpr std::ptrdiff_t kStride = 99;
// Field f starts at kOffset[f]: field 0 at byte 83, field 2 at byte 3. The last 16-byte slot ends
// at 83 + 16 = 99, the stride, so the six slots and the tag fill a record without overlap.
constexpr std::ptrdiff_t kOffset[6] = {3 + 5 * 16, 3 + 2 * 16, 3 + 0 * 16, 3 + 4 * 16, 3 + 1 * 16, 3 + 3 * 16};

// Every byte starts as 0xAB, so a slot that still holds sixteen of them was never written. The
// columns from In and Out point into the vector: the Buffer must outlive them and its vector must
// not be resized.
struct Buffer {
  std::vector<std::byte> bytes;
  explicit Buffer(std::size_t records) : bytes(records * kStride, std::byte{0xAB}) {}
  RealColumn In(int field) const { return {bytes.data() + kOffset[field], kStride}; }
  MutableRealColumn Out(int field) { return {bytes.data() + kOffset[field], kStride}; }
  // Copies just the 10 bytes that carry an x87 extended value. The slot's other six stay 0xAB, so
  // an input column also shows that padding has no effect on the result.
  void Put(std::size_t k, int field, Real v) { std::memcpy(&bytes[k * kStride + kOffset[field]], &v, 10); }
  Real Get(std::size_t k, int field) const {
    Real v = 0;
    std::memcpy(&v, &bytes[k * kStride + kOffset[field]], 10);
    return v;
  }
  // Bytes 10 to 15 began as 0xAB, so zeros here mean the column form wrote the whole slot, not the
  // value alone.
  bool PaddingIsZero(std::size_t k, int field) const {
    for (int b = 10; b < 16; ++b)
      if (bytes[k * kStride + kOffset[field] + b] != std::byte{0}) return false;
    return true;
  }
  bool Untouched(std::size_t k, int field) const {
    for (int b = 0; b < 16; ++b)
      if (bytes[k * kStride + kOffset[field] + b] != std::byte{0xAB}) return false;
    return true;
  }
};

// Records of every kind of conic; record 7 has q < 0.
std::vector<ConicElements> Records() {
  std::vector<ConicElements> r;
  const Real es[] = {0, 0.2L, 0.9995L, 1, 1.3L, 4};
  for (int k = 0; k < 12; ++k) {
    ConicElements el;
    el.e = es[k % 6];
    el.q = 0.3L + k * 0.7L;
    // From 50 days before the epoch to 137 after it, so the states fall on both sides of
    // perihelion: records 0 to 2 have passed it, the others have not.
    el.tp = kEpoch - 50 + 17 * k;
    el.node = 30.0L * k;
    el.w = 300 - 11.0L * k;
    el.i = 15.0L * k;
    r.push_back(el);
  }
  r[7].q = -1;
  return r;
}

TEST(StatesFromElements, EqualsTheSingleCallsAndStopsAtARefusedRecord) {
  const std::vector<ConicElements> records = Records();
  for (ReferenceFrame frame : {ReferenceFrame::kEcliptic, ReferenceFrame::kEquatorial}) {
    Buffer in(records.size()), out(records.size());
    for (std::size_t k = 0; k < records.size(); ++k) {
      const ConicElements& el = records[k];
      const Real values[6] = {el.e, el.q, el.tp, el.node, el.w, el.i};
      for (int f = 0; f < 6; ++f) in.Put(k, f, values[f]);
    }
    const ElementColumns columns{in.In(0), in.In(1), in.In(2), in.In(3), in.In(4), in.In(5)};
    const MutableStateColumns states{out.Out(0), out.Out(1), out.Out(2), out.Out(3), out.Out(4), out.Out(5)};
    std::size_t failed = 99;
    std::int32_t status = 99;
    // The arguments are a first record and a count: records 2 to 11. Record 7 stops the run, and
    // failed is its index in the columns (7), not its place in the range (5).
    StatesFromElements(2, 10, columns, kEpoch, kGmSun, frame, states, failed, status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(failed, 7u);
    for (std::size_t k = 0; k < records.size(); ++k) {
      SCOPED_TRACE(k);
      // Outside the range, and from the refused record on, nothing may be written. This has to be
      // checked before the second call below, which fills records 8 to 11 of the same buffer.
      if (k < 2 || k >= 7) {
        for (int f = 0; f < 6; ++f) EXPECT_TRUE(out.Untouched(k, f));
        continue;
      }
      CartesianState s;
      StateFromElements(records[k], kEpoch, kGmSun, frame, s, status);
      ASSERT_EQ(status, 0);
      const Real want[6] = {s.x, s.y, s.z, s.vx, s.vy, s.vz};
      for (int f = 0; f < 6; ++f) {
        EXPECT_TRUE(SameBits(out.Get(k, f), want[f]));
        EXPECT_TRUE(out.PaddingIsZero(k, f));
      }
    }
    // Past the refused record, a range of good records converts with status 0.
    StatesFromElements(8, 4, columns, kEpoch, kGmSun, frame, states, failed, status);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(out.Untouched(11, 0));
  }
}

TEST(ElementsFromStates, EqualsTheSingleCallsAndStopsAtARefusedRecord) {
  std::vector<ConicElements> records = Records();
  // Every record must convert here, as the loop asserts status 0 for each.
  records[7].q = 1;
  std::vector<CartesianState> states(records.size());
  for (std::size_t k = 0; k < records.size(); ++k) {
    std::int32_t status = 99;
    StateFromElements(records[k], kEpoch, kGmSun, ReferenceFrame::kEquatorial, states[k], status);
    ASSERT_EQ(status, 0);
  }
  // Set after the loop, which would otherwise overwrite it.
  states[4] = CartesianState{};  // the zero vector: refused
  const StateColumns columns{ColumnOf(states.data(), &CartesianState::x),  ColumnOf(states.data(), &CartesianState::y),
                             ColumnOf(states.data(), &CartesianState::z),  ColumnOf(states.data(), &CartesianState::vx),
                             ColumnOf(states.data(), &CartesianState::vy), ColumnOf(states.data(), &CartesianState::vz)};
  Buffer out(records.size());
  const MutableElementColumns elements{out.Out(0), out.Out(1), out.Out(2), out.Out(3), out.Out(4), out.Out(5)};
  std::size_t failed = 99;
  std::int32_t status = 99;
  ElementsFromStates(0, states.size(), columns, kEpoch, kGmSun, ReferenceFrame::kEquatorial, elements, failed, status);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(failed, 4u);
  for (std::size_t k = 0; k < 4; ++k) {
    ConicElements el;
    ElementsFromState(states[k], kEpoch, kGmSun, ReferenceFrame::kEquatorial, el, status);
    ASSERT_EQ(status, 0);
    // Compared with the single call, not with the starting elements: record 0 is circular and
    // equatorial, so its w of 300 comes back as 0 by convention.
    const Real want[6] = {el.e, el.q, el.tp, el.node, el.w, el.i};
    for (int f = 0; f < 6; ++f) EXPECT_TRUE(SameBits(out.Get(k, f), want[f]));
  }
  for (int f = 0; f < 6; ++f) EXPECT_TRUE(out.Untouched(4, f));
}

}  // namespace
