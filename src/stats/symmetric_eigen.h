// SymmetricEigen: the eigenvalues and orthonormal eigenvectors of a real symmetric
// matrix, by the cyclic Jacobi method in Real.
//
// Inputs:   n (1 or more; the system's matrices have at most 9 rows); A, whose
//           entries on and above the diagonal are read, the lower triangle being
//           taken as their mirror image (as CholDec does). A is not changed.
// Outputs:  values, a Vector of n: the eigenvalues, largest first (equal ones in
//           the order the method leaves them); vectors, an n-by-n Matrix whose
//           column j is the unit eigenvector of values(j), its component of
//           largest magnitude positive (the one of lowest index among equal
//           magnitudes), so that a run is repeatable. Both are made anew.
// Status:   0 on success; -1 when n < 1, when an entry read is not finite, or
//           when 100 sweeps do not bring every off-diagonal entry below the
//           threshold (the samples' covariances, scaled or not, take at most 8); then
//           values and vectors are not to be used.
// Accuracy: a rotation is skipped, and its entry set to 0, when |a(p,q)| <=
//           2^-65 sqrt|a(p,p)| sqrt|a(q,q)|: relative to the diagonal, not to the
//           norm, so that the eigenvalues of a positive definite matrix that is
//           badly conditioned only through its scaling (as covariances are, to
//           1e24) come out with nearly full relative precision, the smallest
//           included, and not merely to within 2^-64 times the largest. The
//           residuals |A v - lambda v| are of the order of 2^-64 |A|, and the
//           columns orthonormal to a few 2^-64 (tests/stats/symmetric_eigen_test.cpp
//           has the figures).
#pragma once

#include <cstdint>

#include "core/real.h"

void SymmetricEigen(int n, const Matrix& A, Vector& values, Matrix& vectors, std::int32_t& status);
