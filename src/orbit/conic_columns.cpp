/*
 * Converts records one after another by gathering each one's six Reals from strided columns into a
 * struct, passing it to the single-record conversion, and scattering the result into the output
 * columns. The two loops mirror each other and stop at the first record refused.
 */
#include "orbit/conic_columns.h"

#include "core/real_slot.h"

namespace {

// The index is made signed before the product, so a negative stride walks backwards from base: k =
// 3 with stride -16 reads at base - 48.
Real Load(const RealColumn& c, std::size_t k) {
  return LoadReal(reinterpret_cast<const char*>(c.base + static_cast<std::ptrdiff_t>(k) * c.stride));
}

void Store(const MutableRealColumn& c, std::size_t k, Real v) {
  StoreReal(reinterpret_cast<char*>(c.base + static_cast<std::ptrdiff_t>(k) * c.stride), v);
}

}  // namespace

ConicElements ElementsAt(const ElementColumns& in, std::size_t k) {
  ConicElements el;
  el.e = Load(in.e, k);
  el.q = Load(in.q, k);
  el.tp = Load(in.tp, k);
  el.node = Load(in.node, k);
  el.w = Load(in.w, k);
  el.i = Load(in.i, k);
  return el;
}

CartesianState StateAt(const StateColumns& in, std::size_t k) {
  CartesianState s;
  s.x = Load(in.x, k);
  s.y = Load(in.y, k);
  s.z = Load(in.z, k);
  s.vx = Load(in.vx, k);
  s.vy = Load(in.vy, k);
  s.vz = Load(in.vz, k);
  return s;
}

void StatesFromElements(std::size_t first, std::size_t count, const ElementColumns& in, Real epoch, Real gm,
                        ReferenceFrame frame, const MutableStateColumns& out, std::size_t& failed_record,
                        std::int32_t& status) {
  // Set before the loop so that a count of 0 reports success; failed_record is written only on a
  // failure.
  status = 0;
  for (std::size_t k = first; k < first + count; ++k) {
    // All six fields are read before any is stored, so a record's output may overlay its own
    // input.
    const ConicElements el = ElementsAt(in, k);
    CartesianState s;
    StateFromElements(el, epoch, gm, frame, s, status);
    if (status != 0) {
      failed_record = k;
      return;
    }
    Store(out.x, k, s.x);
    Store(out.y, k, s.y);
    Store(out.z, k, s.z);
    Store(out.vx, k, s.vx);
    Store(out.vy, k, s.vy);
    Store(out.vz, k, s.vz);
  }
}

void ElementsFromStates(std::size_t first, std::size_t count, const StateColumns& in, Real epoch, Real gm,
                        ReferenceFrame frame, const MutableElementColumns& out, std::size_t& failed_record,
                        std::int32_t& status) {
  status = 0;
  // k counts from the columns' start, not from first: first = 100 and count = 50 cover 100..149,
  // and failed_record is on that same scale.
  for (std::size_t k = first; k < first + count; ++k) {
    const CartesianState s = StateAt(in, k);
    ConicElements el;
    ElementsFromState(s, epoch, gm, frame, el, status);
    if (status != 0) {
      failed_record = k;
      return;
    }
    Store(out.e, k, el.e);
    Store(out.q, k, el.q);
    Store(out.tp, k, el.tp);
    Store(out.node, k, el.node);
    Store(out.w, k, el.w);
    Store(out.i, k, el.i);
  }
}
