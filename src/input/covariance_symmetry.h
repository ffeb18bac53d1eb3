// Whether a covariance read from an input file is symmetric, as far as its
// written digits can tell.
//
// The input stage reads all n x n numbers. The factorisation draws the clones
// from the entries on and above the diagonal only, while the deviation code
// grades them with the inverse of the whole matrix: an asymmetric matrix is used
// as it stands (the rules do not change), but a caller should say so.
#pragma once

#include <string>

#include "core/real.h"

struct CovarianceAsymmetry {
  bool found = false;  // some pair differs by more than its digits can explain
  int row = 0;         // the pair that differs the most: (row, column) above the
  int column = 0;      //   diagonal, 1-based, in the covariance's order
  Real upper = 0;      // covariance(row, column)
  Real lower = 0;      // covariance(column, row)
};

// FindCovarianceAsymmetry.
//   What: compares every entry above the diagonal with its mirror below it. Two
//   written texts of one value may differ by one unit in the last digit of the
//   coarser text (each is a rounding, within half a unit of its own digits), so
//   a pair counts as asymmetric only when its two values differ by more than one
//   and a half such units (the half unit more covers the binary rounding of
//   values read with 18 digits), and by more than 2^-50 of the larger magnitude
//   of the two (four units of double precision: a matrix computed in binary64
//   may differ by that much between its mirrored entries, and a writer of 17
//   digits shows it). Of the pairs that count, the one whose
//   difference is largest relative to the larger magnitude of the two is named.
//   Inputs: n (6 to 9), the covariance as read, and for every entry the value of
//   one unit in its last digit (InputData::covariance_unit: as written, never
//   finer than the 18th significant digit, the last one the reader keeps; 0 for
//   an exact value, so that a matrix made in a program can be checked with a
//   unit matrix of zeros: then every difference counts).
//   Output: the pair, or found = false. Pure; prints nothing.
CovarianceAsymmetry FindCovarianceAsymmetry(int n, const Matrix& covariance, const Matrix& unit);

// The name of the k-th varied parameter (k from 1 to n) for n parameters: e, q,
// Tp, node, w, i, then A2 (n = 7), A1 A2 (n = 8) or A1 A2 A3 (n = 9).
const char* VariedParameterName(int n, int k);

// One line (without "orbclone: " or a line end) that says what is wrong, for a
// found asymmetry: "the covariance is not symmetric beyond its digits: row e,
// column q holds 1.5e-17 but row q, column e holds 1.7e-17; the clones are drawn
// from the upper triangle and graded with the whole matrix".
std::string CovarianceAsymmetryText(int n, const CovarianceAsymmetry& asymmetry);
