// StateJacobianFromElements and StateCovariance against the mpmath table of
// tests/data/orbit/jacobian_reference.txt (make_jacobian_reference.py: central
// differences of the classical solution of each kind of conic at 250 and 320 digits).
#include "orbit/state_jacobian.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orbit/conic_reference.h"
#include "orbit/orbit_constants.h"

namespace {

constexpr Real kUnit = 0x1p-64L;  // a unit of the Real's last place, relative
constexpr int kStateRows = 6;

// One Jacobian of the table: its conic and the exact columns in both frames.
struct ReferenceJacobian {
  std::string kind, name;
  ConicElements elements;
  Real epoch = 0, gm = 0;
  StateJacobian ecliptic, equatorial;
};

// A sample solution's covariance and the exact J C J^T in both frames.
struct ReferenceCovariance {
  std::string name;
  Matrix covariance, ecliptic, equatorial;
};

struct JacobianReference {
  std::vector<ReferenceJacobian> jacobians;
  std::vector<ReferenceCovariance> covariances;
};

Real& Entry(CartesianState& s, int row) {
  Real* entries[kStateRows] = {&s.x, &s.y, &s.z, &s.vx, &s.vy, &s.vz};
  return *entries[row];
}
Real EntryOf(const CartesianState& s, int row) { return Entry(const_cast<CartesianState&>(s), row); }

StateJacobian ReadJacobian(std::istringstream& in) {
  StateJacobian j;
  for (int row = 0; row < kStateRows; ++row)
    for (int column = 0; column < kOrbitalParameters; ++column) Entry(j.column[column], row) = ReadReal(in);
  return j;
}

Matrix ReadMatrix(std::istringstream& in, int n) {
  Matrix m(n);
  for (int a = 1; a <= n; ++a)
    for (int b = 1; b <= n; ++b) m(a, b) = ReadReal(in);
  return m;
}

const JacobianReference& TheJacobianReference() {
  static const JacobianReference table = [] {
    JacobianReference t;
    ForEachTableLine("orbit/jacobian_reference.txt", [&](const std::string& tag, std::istringstream& in,
                                                         const std::string& line) {
      if (tag == "jacobian") {
        ReferenceJacobian r;
        in >> r.kind >> r.name;
        ReadConicInputs(in, r.elements, r.epoch, r.gm);
        r.ecliptic = ReadJacobian(in);
        r.equatorial = ReadJacobian(in);
        EXPECT_FALSE(in.fail()) << line;
        t.jacobians.push_back(r);
      } else if (tag == "covariance") {
        ReferenceCovariance r;
        int n = 0;
        in >> r.name >> n;
        r.covariance = ReadMatrix(in, n);
        r.ecliptic = ReadMatrix(in, n);
        r.equatorial = ReadMatrix(in, n);
        EXPECT_FALSE(in.fail()) << line;
        t.covariances.push_back(r);
      } else {
        return false;
      }
      return true;
    });
    return t;
  }();
  return table;
}

// The scale of a column's position part and velocity part: the lengths of the terms
// it is made of, against which its rounding is measured. The e and tp columns are
// measured against their own lengths; the q column is the difference (r - 1.5 (t -
// tp) v) / q, (-v/2 - 1.5 (t - tp) a) / q, which nearly cancels far out on a
// parabola-like orbit (r grows as t^(2/3) there), so against the lengths of its
// terms; the angles' columns are rotations of the state, so against |r| and |v| per
// radian (the i column, N x r, is short near the node, where the state's own z is
// the same cancellation).
struct Scale {
  Real position = 0, velocity = 0;
};

Scale ScaleOf(int k, const ReferenceJacobian& row, const CartesianState& exact_column, const CartesianState& state) {
  const Real r = PositionNorm(state), v = VelocityNorm(state), a = row.gm / (r * r);
  const Real q = row.elements.q, q_term = 1.5L * std::fabs(row.epoch - row.elements.tp);
  switch (static_cast<VariedParameter>(k)) {
    case VariedParameter::kQ:
      return {(r + q_term * v) / q, (v / 2 + q_term * a) / q};
    case VariedParameter::kNode:
    case VariedParameter::kW:
    case VariedParameter::kI:
      return {kRadiansPerDegree * r, kRadiansPerDegree * v};
    default:
      return {PositionNorm(exact_column), VelocityNorm(exact_column)};
  }
}

// The state of a row, as StateFromElements makes it.
CartesianState StateOf(const ReferenceJacobian& r) {
  CartesianState s;
  std::int32_t status = 99;
  StateFromElements(r.elements, r.epoch, r.gm, ReferenceFrame::kEcliptic, s, status);
  EXPECT_EQ(status, 0);
  return s;
}

// d column / dt of every column: the central difference of the Jacobian over epoch
// +- h, h about 1e-4 of the state's own time scale min(|r| / |v|, |v| / |a|), over
// the step the two rounded epochs really are apart.
StateJacobian ColumnRates(const ReferenceJacobian& r, ReferenceFrame frame, const CartesianState& s) {
  const Real distance = PositionNorm(s), speed = VelocityNorm(s);
  const Real h = 1e-4L * std::min(distance / speed, speed / (r.gm / (distance * distance)));
  const Real later = r.epoch + h, earlier = r.epoch - h;
  StateJacobian up, down, rates;
  std::int32_t status = 99;
  StateJacobianFromElements(r.elements, later, r.gm, frame, up, status);
  EXPECT_EQ(status, 0);
  StateJacobianFromElements(r.elements, earlier, r.gm, frame, down, status);
  EXPECT_EQ(status, 0);
  const Real step = later - earlier;
  for (int k = 0; k < kOrbitalParameters; ++k) {
    for (int row = 0; row < kStateRows; ++row) {
      Entry(rates.column[k], row) = (EntryOf(up.column[k], row) - EntryOf(down.column[k], row)) / step;
    }
  }
  return rates;
}

// The time allowance: what a relative rounding of kTimeUnits units of 2^-64 in the
// time since perihelion does to a column part, |t - tp| |d part / dt|. (tau = sqrt(GM
// / q^3) (t - tp) takes about 2.3 units, the mean anomaly of a reduced ellipse about
// 4.) It passes a unit of the part's scale only for ellipses away from tp by more
// than a turn or so, or with tiny q.
constexpr Real kTimeUnits = 8;

const char* const kParameterNames[kOrbitalParameters] = {"e", "q", "tp", "node", "w", "i"};

// Every row of the table, both frames, every column: the position part's and the
// velocity part's errors within kStateJacobianUnits units of 2^-64 of their scales
// beyond the time allowance. Guards the derivation (a sign, a factor of the e
// column's G terms, the turns' share of d/de for a reduced ellipse, the rotations'
// axes), cancellation near e = 1 or at tiny q, and a double where a Real belongs.
TEST(StateJacobian, MatchesTheHighPrecisionTable) {
  const auto& table = TheJacobianReference();
  ASSERT_GE(table.jacobians.size(), 30u);
  struct Worst {
    Real beyond = 0, raw = 0;
    std::string where;
  };
  std::map<std::string, Worst> worst;  // by kind of conic and column
  std::map<std::string, int> rows;
  for (const ReferenceJacobian& r : table.jacobians) {
    SCOPED_TRACE(r.name);
    const CartesianState state = StateOf(r);
    const Real elapsed = std::fabs(r.epoch - r.elements.tp);
    ++rows[r.kind];
    for (ReferenceFrame frame : {ReferenceFrame::kEcliptic, ReferenceFrame::kEquatorial}) {
      const StateJacobian& exact = frame == ReferenceFrame::kEcliptic ? r.ecliptic : r.equatorial;
      StateJacobian got;
      std::int32_t status = 99;
      StateJacobianFromElements(r.elements, r.epoch, r.gm, frame, got, status);
      ASSERT_EQ(status, 0);
      const StateJacobian rates = ColumnRates(r, frame, state);
      for (int k = 0; k < kOrbitalParameters; ++k) {
        SCOPED_TRACE(kParameterNames[k]);
        const CartesianState& x = exact.column[k];
        const CartesianState& y = got.column[k];
        const Scale scale = ScaleOf(k, r, x, state);
        ASSERT_GT(scale.position, 0);
        ASSERT_GT(scale.velocity, 0);
        const Real position = Norm3(y.x - x.x, y.y - x.y, y.z - x.z) / scale.position;
        const Real velocity = Norm3(y.vx - x.vx, y.vy - x.vy, y.vz - x.vz) / scale.velocity;
        const Real allowances[2] = {kTimeUnits * kUnit * elapsed * PositionNorm(rates.column[k]) / scale.position,
                                    kTimeUnits * kUnit * elapsed * VelocityNorm(rates.column[k]) / scale.velocity};
        const Real errors[2] = {position, velocity};
        for (int part = 0; part < 2; ++part) {
          const Real e = errors[part], allowance = allowances[part];
          EXPECT_LE(e, kStateJacobianUnits * kUnit + allowance) << "in units of 2^-64: "
                                                                << static_cast<double>(e / kUnit) << ", allowance "
                                                                << static_cast<double>(allowance / kUnit);
          Worst& w = worst[r.kind + " d/d" + kParameterNames[k]];
          const Real beyond = std::max(Real(0), e - allowance) / kUnit;
          if (beyond >= w.beyond) w.beyond = beyond, w.where = r.name;
          w.raw = std::max(w.raw, e / kUnit);
        }
      }
    }
  }
  std::printf("worst error of a column over its scale in units of 2^-64: beyond the time allowance (raw)\n");
  for (const auto& [what, w] : worst) {
    std::printf("  %-22s %5.1f (%9.1f)  %s\n", what.c_str(), static_cast<double>(w.beyond), static_cast<double>(w.raw),
                w.where.c_str());
  }
  for (const auto& [kind, n] : rows) std::printf("  %s: %d rows, both frames\n", kind.c_str(), n);
}

// |J| |C| |J|^T for the extended Jacobian: the scale of each entry's rounding.
Matrix MagnitudeSum(const StateJacobian& j, const Matrix& c) {
  const int n = c.size();
  auto extended = [&](int a, int k) -> Real {  // 0-based row a, column k
    if (a < kStateRows) return k < kOrbitalParameters ? std::fabs(EntryOf(j.column[k], a)) : 0;
    return a == k ? 1 : 0;
  };
  Matrix out(n);
  for (int a = 0; a < n; ++a)
    for (int b = 0; b < n; ++b) {
      Real sum = 0;
      for (int k = 0; k < n; ++k)
        for (int l = 0; l < n; ++l) sum += extended(a, k) * std::fabs(c(k + 1, l + 1)) * extended(b, l);
      out(a + 1, b + 1) = sum;
    }
  return out;
}

// J C J^T of each sample solution (n = 6, 7, 8, 9: every set of A rows), both
// frames, against the exact product of the exact Jacobian and C: each entry within
// 16 units of 2^-64 of |J| |C| |J|^T; exactly symmetric; the A
// block C's own. Guards the extension by the identity (an A row in the wrong place,
// a J C_oa transposed), the order of the sums, and the frame.
TEST(StateCovariance, MatchesTheHighPrecisionTable) {
  const auto& table = TheJacobianReference();
  ASSERT_EQ(table.covariances.size(), 4u);
  std::map<std::string, const ReferenceJacobian*> rows;
  for (const ReferenceJacobian& r : table.jacobians) rows[r.name] = &r;
  std::vector<int> sizes;
  Real worst = 0;
  for (const ReferenceCovariance& c : table.covariances) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(rows.count(c.name));
    const ReferenceJacobian& r = *rows[c.name];
    const int n = c.covariance.size();
    sizes.push_back(n);
    for (ReferenceFrame frame : {ReferenceFrame::kEcliptic, ReferenceFrame::kEquatorial}) {
      StateJacobian j;
      std::int32_t status = 99;
      StateJacobianFromElements(r.elements, r.epoch, r.gm, frame, j, status);
      ASSERT_EQ(status, 0);
      Matrix got;
      StateCovariance(j, c.covariance, got, status);
      ASSERT_EQ(status, 0);
      ASSERT_EQ(got.size(), n);
      const Matrix& exact = frame == ReferenceFrame::kEcliptic ? c.ecliptic : c.equatorial;
      const Matrix scale = MagnitudeSum(frame == ReferenceFrame::kEcliptic ? r.ecliptic : r.equatorial, c.covariance);
      for (int a = 1; a <= n; ++a)
        for (int b = 1; b <= n; ++b) {
          SCOPED_TRACE(std::to_string(a) + "," + std::to_string(b));
          EXPECT_EQ(got(a, b), got(b, a));
          if (a > kStateRows && b > kStateRows) {
            EXPECT_EQ(got(a, b), c.covariance(a, b));
          }
          const Real error = std::fabs(got(a, b) - exact(a, b)) / scale(a, b);
          EXPECT_LE(error, 16 * kUnit);
          worst = std::max(worst, error);
        }
    }
  }
  EXPECT_EQ(sizes, (std::vector<int>{9, 7, 6, 8}));
  std::printf("J C J^T: worst error %.1f units of 2^-64 of |J| |C| |J|^T\n", static_cast<double>(worst / kUnit));
}

// The refusals, each of an input StateFromElements refuses too, and the sizes a
// covariance cannot have: status -1 and the output as it was.
TEST(StateJacobian, RefusesWhatHasNoState) {
  const Real nan = std::numeric_limits<Real>::quiet_NaN();
  struct Case {
    const char* what;
    ConicElements elements;
    Real gm;
  };
  const Case cases[] = {
      {"q = 0", {0.5L, 0, 2460000.5L, 10, 20, 30}, 3e-4L},
      {"q < 0", {0.5L, -1, 2460000.5L, 10, 20, 30}, 3e-4L},
      {"e < 0", {-0.1L, 1, 2460000.5L, 10, 20, 30}, 3e-4L},
      {"e not a number", {nan, 1, 2460000.5L, 10, 20, 30}, 3e-4L},
      {"an infinite angle", {0.5L, 1, 2460000.5L, INFINITY, 20, 30}, 3e-4L},
      {"gm = 0", {0.5L, 1, 2460000.5L, 10, 20, 30}, 0},
      {"GM / q^3 out of range", {0.5L, 1e-1700L, 2460000.5L, 10, 20, 30}, 3e-4L},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StateJacobian j;
    j.column[0].x = 42;
    std::int32_t status = 99;
    StateJacobianFromElements(c.elements, 2460010.5L, c.gm, ReferenceFrame::kEcliptic, j, status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(j.column[0].x, 42);
  }
  StateJacobian j;
  std::int32_t status = 99;
  StateJacobianFromElements({0.5L, 1, 2460000.5L, 10, 20, 30}, 2460010.5L, 3e-4L, ReferenceFrame::kEcliptic, j, status);
  ASSERT_EQ(status, 0);
  for (int n : {0, 5, 10}) {
    SCOPED_TRACE(n);
    Matrix out(3);
    StateCovariance(j, Matrix(n), out, status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(out.size(), 3);
  }
  Matrix infinite(6);
  infinite(1, 1) = INFINITY;
  Matrix out(3);
  StateCovariance(j, infinite, out, status);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(out.size(), 3);
}

}  // namespace
