#include "stats/record_step.h"

#include <cmath>

Real QuadraticForm(int n, const Matrix& M, const Vector& d) {
  // Each row product T(r) is finished before it enters the outer sum, and no T(r)
  // depends on the outer sum, so folding T(r) in as soon as it is complete gives the
  // same bits as keeping all n of them first, with no work vector.
  Real S = 0;
  for (int r = 1; r <= n; ++r) {
    Real T = 0;
    for (int j = 1; j <= n; ++j) T = M(r, j) * d(j) + T;
    S = T * d(r) + S;
  }
  return S;
}

void MakeDeviationCode(int n, Real Q, std::int32_t& code) {
  Real t = Q * 100;
  t = t / n;
  std::int32_t b;
  if (!(t < 2147483647.5L)) {
    // Would round above INT32_MAX; NaN lands here too. All grade as "far".
    b = INT32_MAX;
  } else if (t < -2147483648.0L) {
    b = INT32_MIN;  // raised to 0 below in any case
  } else {
    b = static_cast<std::int32_t>(nearbyintl(t));  // ties to even in the default mode
  }
  if (b < 0) b = 0;

  std::int32_t high, middle, low;
  if (b <= 99) {
    high = 0, middle = 99, low = b;
  } else if (b <= 199) {
    high = 0, middle = 199 - b, low = 99;
  } else if (b <= 299) {
    high = b - 199, middle = 0, low = 99;
  } else if (b <= 399) {
    high = 99, middle = 0, low = 399 - b;
  } else {
    high = 99, middle = 0, low = 0;
  }
  if (high > 99) high = 99;  // only b = 299 gets here (100)
  code = high * 10000 + middle * 100 + low;
}

RecordStep::RecordStep(int n, const Matrix& L, const Matrix& M, NormalDeviate& normal)
    : n_(n), L_(L), M_(M), normal_(normal), z_(n) {}

void RecordStep::Run(std::int64_t i, Vector& d, std::int32_t& code) {
  const int n = n_;
  if (i > 0) {
    for (int k = 1; k <= n; ++k) z_(k) = normal_(1);
  }
  for (int k = 1; k <= n; ++k) {
    d(k) = 0;
    if (i > 0) {
      for (int j = 1; j <= k; ++j) d(k) = z_(j) * L_(k, j) + d(k);
    }
  }
  q_ = QuadraticForm(n, M_, d);
  MakeDeviationCode(n, q_, code);
}
