// InvertMatrix: in-place inverse of a square matrix by Gauss-Jordan elimination in
// exchange form, with a pivot search down each column (largest magnitude, the earliest
// row on ties), row interchanges recorded in a pivot order, and one column permutation
// at the end that undoes them. No symmetry is assumed.
//
// Inputs:  n (1 or more); A, all n² entries.
// Outputs: A holds the inverse on success.
// Status:  0 on success; -1 when a pivot search finds no entry of magnitude greater
//          than 0, and A is left partly transformed. The routine shows nothing: the
//          run tells the user.
#pragma once

#include <cstdint>

#include "core/real.h"

void InvertMatrix(int n, Matrix& A, std::int32_t& status);
