#include "stats/symmetric_eigen.h"

#include <cmath>
#include <vector>

namespace {

constexpr int kMaxSweeps = 100;

// An off-diagonal entry is negligible at or below this fraction of the geometric
// mean of its two diagonal entries: zeroing it then moves the eigenvalues by a
// second-order amount, a(p,q)^2 / |a(p,p) - a(q,q)|, far below their rounding.
constexpr Real kNegligible = 0x1p-65L;

// Beyond this |theta|, t = 1 / (2 theta) is the rotation's tangent to within
// 1 / (4 theta^2) < 2^-66 of itself, and theta^2 might overflow.
constexpr Real kLargeTheta = 0x1p32L;

// One Jacobi rotation in the plane (p, q), p < q, that makes a(p,q) zero
// (Rutishauser's form: the diagonal moves by t a(p,q), the other entries by the
// rotation written with s and tau = s / (1 + c), which keeps their rounding small),
// applied to a (both triangles) and to the columns p and q of v.
void Rotate(int n, Matrix& a, Matrix& v, int p, int q) {
  const Real apq = a(p, q);
  const Real theta = (a(q, q) - a(p, p)) / (2 * apq);
  Real t;
  if (fabsl(theta) > kLargeTheta) {
    t = 1 / (2 * theta);
  } else {
    t = 1 / (fabsl(theta) + sqrtl(1 + theta * theta));
    if (theta < 0) t = -t;
  }
  const Real c = 1 / sqrtl(1 + t * t);
  const Real s = t * c;
  const Real tau = s / (1 + c);
  const Real h = t * apq;
  a(p, p) = a(p, p) - h;
  a(q, q) = a(q, q) + h;
  a(p, q) = 0;
  a(q, p) = 0;
  for (int r = 1; r <= n; ++r) {
    if (r == p || r == q) continue;
    const Real g = a(r, p);
    const Real k = a(r, q);
    a(r, p) = g - s * (k + g * tau);
    a(p, r) = a(r, p);
    a(r, q) = k + s * (g - k * tau);
    a(q, r) = a(r, q);
  }
  for (int r = 1; r <= n; ++r) {
    const Real g = v(r, p);
    const Real k = v(r, q);
    v(r, p) = g - s * (k + g * tau);
    v(r, q) = k + s * (g - k * tau);
  }
}

}  // namespace

void SymmetricEigen(int n, const Matrix& A, Vector& values, Matrix& vectors, std::int32_t& status) {
  status = 0;
  if (n < 1) {
    status = -1;
    return;
  }
  Matrix a(n);
  for (int i = 1; i <= n; ++i) {
    for (int j = i; j <= n; ++j) {
      if (!std::isfinite(A(i, j))) {
        status = -1;
        return;
      }
      a(i, j) = A(i, j);
      a(j, i) = A(i, j);
    }
  }
  Matrix v(n);
  for (int i = 1; i <= n; ++i) v(i, i) = 1;

  // Cyclic sweeps, the pairs row by row; done after a sweep that rotates nothing.
  bool converged = false;
  for (int sweep = 0; sweep < kMaxSweeps && !converged; ++sweep) {
    bool rotated = false;
    for (int p = 1; p < n; ++p) {
      for (int q = p + 1; q <= n; ++q) {
        const Real apq = a(p, q);
        if (apq == 0) continue;
        if (fabsl(apq) <= kNegligible * sqrtl(fabsl(a(p, p))) * sqrtl(fabsl(a(q, q)))) {
          a(p, q) = 0;
          a(q, p) = 0;
          continue;
        }
        Rotate(n, a, v, p, q);
        rotated = true;
      }
    }
    converged = !rotated;
  }
  for (int i = 1; i <= n; ++i) {
    if (!std::isfinite(a(i, i))) converged = false;  // an overflow on the way
  }
  if (!converged) {
    status = -1;
    return;
  }

  // Largest first; among equal values the earlier column first.
  values = Vector(n);
  vectors = Matrix(n);
  std::vector<bool> taken(static_cast<std::size_t>(n) + 1, false);
  for (int j = 1; j <= n; ++j) {
    int best = 0;
    for (int i = 1; i <= n; ++i) {
      if (taken[static_cast<std::size_t>(i)]) continue;
      if (best == 0 || a(i, i) > a(best, best)) best = i;
    }
    taken[static_cast<std::size_t>(best)] = true;
    values(j) = a(best, best);
    // The component of largest magnitude positive, the lowest index on ties.
    int big = 1;
    for (int i = 2; i <= n; ++i) {
      if (fabsl(v(i, best)) > fabsl(v(big, best))) big = i;
    }
    const bool flip = v(big, best) < 0;
    for (int i = 1; i <= n; ++i) vectors(i, j) = flip ? -v(i, best) : v(i, best);
  }
}
