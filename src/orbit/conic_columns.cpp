#include "orbit/conic_columns.h"

#include <cstring>

namespace {

constexpr std::size_t kRealBytes = 10;  // the x87 value; the rest of sizeof(Real) is padding

Real Load(const RealColumn& c, std::size_t k) {
  Real v = 0;
  std::memcpy(&v, c.base + static_cast<std::ptrdiff_t>(k) * c.stride, kRealBytes);
  return v;
}

void Store(const MutableRealColumn& c, std::size_t k, Real v) {
  std::byte* p = c.base + static_cast<std::ptrdiff_t>(k) * c.stride;
  std::memcpy(p, &v, kRealBytes);
  std::memset(p + kRealBytes, 0, sizeof(Real) - kRealBytes);
}

}  // namespace

void StatesFromElements(std::size_t first, std::size_t count, const ElementColumns& in, Real epoch, Real gm,
                        ReferenceFrame frame, const MutableStateColumns& out, std::size_t& failed_record,
                        std::int32_t& status) {
  status = 0;
  for (std::size_t k = first; k < first + count; ++k) {
    ConicElements el;
    el.e = Load(in.e, k);
    el.q = Load(in.q, k);
    el.tp = Load(in.tp, k);
    el.node = Load(in.node, k);
    el.w = Load(in.w, k);
    el.i = Load(in.i, k);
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
  for (std::size_t k = first; k < first + count; ++k) {
    CartesianState s;
    s.x = Load(in.x, k);
    s.y = Load(in.y, k);
    s.z = Load(in.z, k);
    s.vx = Load(in.vx, k);
    s.vy = Load(in.vy, k);
    s.vz = Load(in.vz, k);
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
