// CholDec: the Cholesky factorisation C = L·Lᵀ of a symmetric positive definite matrix.
//
// Inputs:  n (1 or more); A, whose entries on and above the diagonal are read.
// Outputs: L (entries on and below the diagonal written; those above are left as the
//          caller put them). A's entries below the diagonal are overwritten with the
//          factor's, pass by pass; its diagonal and upper triangle keep their values.
// Status:  0 on success; -1 when a diagonal sum is not greater than 0 (zero, negative
//          or not a number). Then L is not written, and A holds the factor below the
//          diagonal for the columns finished before the failing pass. The routine
//          shows nothing: the run tells the user.
#pragma once

#include <cstdint>

#include "core/real.h"

void CholDec(int n, Matrix& A, Matrix& L, std::int32_t& status);
