#include "input/covariance_symmetry.h"

#include <charconv>
#include <cmath>
#include <string>

#include "core/elements.h"

namespace {

// Four units in the last place of a binary64 value, relative: what a matrix
// computed in double precision (as covariances are) may differ by between its
// mirrored entries, and what a writer of 17 digits shows of it.
constexpr Real kDoubleRounding = 0x1p-50L;

}  // namespace

CovarianceAsymmetry FindCovarianceAsymmetry(int n, const Matrix& covariance, const Matrix& unit) {
  CovarianceAsymmetry result;
  Real largest = 0;
  for (int row = 1; row <= n; ++row) {
    for (int column = row + 1; column <= n; ++column) {
      const Real upper = covariance(row, column), lower = covariance(column, row);
      if (upper == lower) continue;
      const Real difference = std::fabs(upper - lower);
      const Real coarser = std::fmax(unit(row, column), unit(column, row));
      if (!(difference > Real(1.5) * coarser)) continue;
      const Real relative = difference / std::fmax(std::fabs(upper), std::fabs(lower));
      if (!(relative > kDoubleRounding)) continue;
      if (!result.found || relative > largest) {
        result = {true, row, column, upper, lower};
        largest = relative;
      }
    }
  }
  return result;
}

const char* VariedParameterName(int n, int k) {
  for (const Parameter& p : kParameters) {
    if (k >= 1 && k <= n && VariedRowOf(p, n) == k - 1) return p.label;
  }
  return "?";
}

std::string CovarianceAsymmetryText(int n, const CovarianceAsymmetry& asymmetry) {
  const char* row = VariedParameterName(n, asymmetry.row);
  const char* column = VariedParameterName(n, asymmetry.column);
  // 18 significant digits as %.18Lg writes them in the C locale: to_chars never
  // reads the locale (a comma locale once gave "holds -1,286...").
  const auto digits = [](Real x) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::general, 18);
    return error == std::errc() ? std::string(buffer, end) : std::string("?");
  };
  return std::string("the covariance is not symmetric beyond its digits: row ") + row + ", column " + column +
         " holds " + digits(asymmetry.upper) + " but row " + column + ", column " + row + " holds " +
         digits(asymmetry.lower) + "; the clones are drawn from the upper triangle and graded with the whole matrix";
}
