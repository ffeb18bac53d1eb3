#include "stats/cholesky.h"

#include <cmath>

void CholDec(int n, Matrix& A, Matrix& L, std::int32_t& status) {
  status = 0;
  Vector p(n);  // the diagonal of the factor
  for (int i = 1; i <= n; ++i) {
    for (int j = i; j <= n; ++j) {
      Real s = A(i, j);
      // Nearest earlier column first: the sums agree to the last bit only in this order.
      for (int k = i - 1; k >= 1; --k) s = s - A(j, k) * A(i, k);
      if (j == i) {
        if (!(s > 0)) {  // zero, negative and NaN all fail
          status = -1;
          return;
        }
        p(i) = sqrtl(s);
      } else {
        A(j, i) = s / p(i);  // a true division, not a product with 1/p(i)
      }
    }
  }
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= i; ++j) L(i, j) = (j == i) ? p(i) : A(i, j);
  }
}
