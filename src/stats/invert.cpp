#include "stats/invert.h"

#include <cmath>
#include <utility>
#include <vector>

void InvertMatrix(int n, Matrix& A, std::int32_t& status) {
  status = 0;
  std::vector<std::int32_t> pivot_order(static_cast<std::size_t>(n > 0 ? n : 0) + 1);
  for (int i = 1; i <= n; ++i) pivot_order[static_cast<std::size_t>(i)] = i;
  Vector W(n);

  for (int k = 1; k <= n; ++k) {
    // Pivot search down column k; strictly greater, so the earliest row keeps a tie.
    Real big = fabsl(A(k, k));
    int p = k;
    for (int m = k + 1; m <= n; ++m) {
      if (fabsl(A(m, k)) > big) {
        big = fabsl(A(m, k));
        p = m;
      }
    }
    if (!(big > 0)) {
      status = -1;
      return;
    }
    if (p != k) {
      for (int j = 1; j <= n; ++j) std::swap(A(p, j), A(k, j));
      std::swap(pivot_order[static_cast<std::size_t>(p)], pivot_order[static_cast<std::size_t>(k)]);
    }
    const Real c = 1 / A(k, k);
    for (int j = 1; j <= n; ++j) A(j, k) = A(j, k) * c;
    A(k, k) = c;
    for (int j = 1; j <= n; ++j) {
      if (j == k) continue;
      // The pivot row's entry A(k,j) is used unchanged by every row of the column,
      // and only then replaced.
      for (int m = 1; m <= n; ++m) {
        if (m == k) continue;
        A(m, j) = A(m, j) - A(k, j) * A(m, k);
      }
      A(k, j) = -c * A(k, j);
    }
  }

  // The entry in column j belongs in column PivotOrder(j).
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) W(pivot_order[static_cast<std::size_t>(j)]) = A(i, j);
    for (int j = 1; j <= n; ++j) A(i, j) = W(j);
  }
}
