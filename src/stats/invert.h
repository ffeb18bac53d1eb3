// InvertMatrix: in-place inverse of a square matrix by Gauss-Jordan elimination in
// exchange form, with a pivot search down each column (largest magnitude, the earliest
// row on ties), row interchanges recorded in a pivot order, and one column permutation
// at the end that undoes them. No symmetry is assumed.
//
// Inputs:  n (1 or more); A, all n² entries.
// Outputs: A holds the inverse on success.
// Status:  0 on success; -1 when a pivot search finds no entry of magnitude greater
//          than 0. Then the console is cleared, "Singular Matrix !" and a new line are
//          written, a key is awaited, and A is left partly transformed.
#pragma once

#include <cstdint>

#include "core/console.h"
#include "core/real.h"

void InvertMatrix(int n, Matrix& A, std::int32_t& status, Console& console);
