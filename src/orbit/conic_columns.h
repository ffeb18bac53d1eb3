// Many records at once: StateFromElements and ElementsFromState over columns of
// Reals, such as the fields of a numpy structured array or of an array of structs.
// One thread, pure: the caller splits the records among threads (each range writes
// its own records only).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/real.h"
#include "orbit/conic.h"

// One field of many records: the value of record k is the Real stored at base + k *
// stride (bytes). It need not be aligned (a packed structured array); a Real takes
// sizeof(Real) = 16 bytes there, of which the last 6 are padding, written as zeros.
template <typename Byte>
struct RealColumnOf {
  Byte* base = nullptr;
  std::ptrdiff_t stride = sizeof(Real);
};
using RealColumn = RealColumnOf<const std::byte>;
using MutableRealColumn = RealColumnOf<std::byte>;

template <typename Byte>
struct ElementColumnsOf {
  RealColumnOf<Byte> e, q, tp, node, w, i;
};
template <typename Byte>
struct StateColumnsOf {
  RealColumnOf<Byte> x, y, z, vx, vy, vz;
};
using ElementColumns = ElementColumnsOf<const std::byte>;
using MutableElementColumns = ElementColumnsOf<std::byte>;
using StateColumns = StateColumnsOf<const std::byte>;
using MutableStateColumns = StateColumnsOf<std::byte>;

// The column of `field` in an array of structs.
template <typename Record>
RealColumn ColumnOf(const Record* records, Real Record::*field) {
  return {reinterpret_cast<const std::byte*>(&(records->*field)), static_cast<std::ptrdiff_t>(sizeof(Record))};
}
template <typename Record>
MutableRealColumn MutableColumnOf(Record* records, Real Record::*field) {
  return {reinterpret_cast<std::byte*>(&(records->*field)), static_cast<std::ptrdiff_t>(sizeof(Record))};
}

// The elements or the state of record k, as the columns hold them.
ConicElements ElementsAt(const ElementColumns& columns, std::size_t k);
CartesianState StateAt(const StateColumns& columns, std::size_t k);

// StatesFromElements: what, inputs, outputs, status.
//   What: StateFromElements for records first .. first + count - 1, in order, each
//   exactly as one call would make it (the same operations, the same bits).
//   Inputs: the element columns (record k at base + k * stride), the epoch, gm and
//   the frame shared by every record.
//   Outputs: the state columns of those records; failed_record (see Status).
//   Status: 0 when every record converted; -1 at the first record that
//   StateFromElements refuses: failed_record is its index, the records before it are
//   written and it and those after it are not.
void StatesFromElements(std::size_t first, std::size_t count, const ElementColumns& elements, Real epoch, Real gm,
                        ReferenceFrame frame, const MutableStateColumns& states, std::size_t& failed_record,
                        std::int32_t& status);

// ElementsFromStates: the same with ElementsFromState, from state columns to
// element columns.
void ElementsFromStates(std::size_t first, std::size_t count, const StateColumns& states, Real epoch, Real gm,
                        ReferenceFrame frame, const MutableElementColumns& elements, std::size_t& failed_record,
                        std::int32_t& status);
