// The linear line of variations: points along the weak direction of a covariance
// (the one of largest spread, in a unit-free or in the raw metric), each at a given
// sigma: what can be had from a covariance alone, without observations.
//
// With S = diag(sqrt(C_ii)) (scaling "sigma", unit-free) or S = I (scaling "none"),
// (lambda1, v1) is the largest eigenpair of S^-1 C S^-1, v1's component of largest
// magnitude positive (SymmetricEigen's rule), and d = sqrt(lambda1) S v1 the
// direction: d' C^-1 d = 1, so that x0 + sigma d lies at squared distance sigma^2.
// Record 0 is x0 (sigma 0); records k = 1..count lie at sigma_k, ascending over
// [-S_max, S_max]:
//   uniform:     sigma_k = -S_max + 2 S_max (k - 1) / (count - 1), 0 for count = 1;
//   probability: sigma_k = Phi^-1(Phi(-S_max) + (k - 1/2) (Phi(S_max) - Phi(-S_max))
//                / count), equal probability per point in the normal truncated to
//                [-S_max, S_max].
//
// The records go through the record step as any other. Record k's deviates are
// z = sigma_k u with u = L^-1 d (L the run's Cholesky factor, by forward
// substitution), so that the record step's offsets L z are sigma_k L u = sigma_k d
// to rounding, at squared distance sigma_k^2 u'u = sigma_k^2 d' C^-1 d = sigma_k^2;
// u is a unit vector to rounding.
//
// MakeLineOfVariations(n, C, L, scaling, spacing, count, s_max, lov, status, reason)
//   Inputs:  n >= 1; C (entries on and above the diagonal read, as by CholDec, with
//            a positive diagonal); L its Cholesky factor (entries on and below the
//            diagonal read, with a positive diagonal); count >= 1 (the records after
//            the nominal); s_max > 0 and finite.
//   Outputs: lov, the direction and the grid below.
//   Status:  0; -1 with a one-line reason for each input outside the above, and when
//            the eigensolver fails or finds no positive eigenvalue. Nothing else is
//            written then.
// MakeLovGrid(spacing, count, s_max, grid, status, reason): the grid alone, with the
//   same refusals for count and s_max.
// LovSigma(grid, k, sigma, status): sigma_k for 1 <= k <= count, 0 for k = 0;
//   status -1 for any other k (sigma is then left as it was).
// LovDeviates(lov, k, z, status): z (made anew, n entries) = sigma_k u; 0 for k = 0
//   (the nominal, whose offsets L 0 are exactly 0: a source may as well give the
//   record step no deviates); status -1 for k outside 0..count.
//
// How the grid is computed (the formulas' values, with fewer roundings):
//   - uniform: sigma_k = S_max ((2k - 1 - count) / (count - 1)), an exact integer
//     ratio rounded once and one product: the ends are +-S_max exactly, the grid
//     is odd about its centre bit for bit (sigma_(count+1-k) = -sigma_k), and an
//     odd count puts 0 exactly at the centre;
//   - probability: the argument of Phi^-1 is 1/2 + q_k with q_k = w (2k - 1 - count)
//     / (2 count), w = Phi(S_max) - Phi(-S_max) = erf(S_max / sqrt 2) (NormalWithin:
//     1 - 2 Phi(-S_max) would lose digits for a small S_max: 6 ulps at 0.1).
//     Points in the upper half are the negatives of those in the lower
//     half (Phi^-1(1 - p) = -Phi^-1(p), exactly so here); in the lower half,
//     NormalQuantileCentred(q_k) where |q_k| <= 1/4, which keeps the precision of
//     sigma near 0 (1/2 + q_k would round q_k to 2^-65 absolute: for count = 1000
//     and S_max = 3 that alone is up to 250 ulps of the two points next to the
//     centre), and
//     Phi^-1(Phi(-S_max) + (k - 1/2) w / count) beyond, where that sum keeps its
//     relative precision in the tail.
//   Accuracy against mpmath: see line_of_variations_test.cpp (uniform within 1 ulp,
//   probability within about 2).
//
// Pure: no I/O, no state.
#pragma once

#include <cstdint>
#include <string>

#include "core/real.h"

enum class LovScaling { kSigma, kNone };      // S = diag(sqrt(C_ii)) | S = I
enum class LovSpacing { kUniform, kProbability };

struct LovDirection {
  int n = 0;
  LovScaling scaling = LovScaling::kSigma;
  Real lambda1 = 0;  // the largest eigenvalue of S^-1 C S^-1
  Vector v1;         // its unit eigenvector, the component of largest magnitude positive
  Vector direction;  // d = sqrt(lambda1) S v1
  Vector unit;       // u = L^-1 d
};

struct LovGrid {
  LovSpacing spacing = LovSpacing::kUniform;
  std::int64_t count = 0;
  Real s_max = 0;
  Real tail = 0;   // Phi(-S_max)
  Real width = 0;  // Phi(S_max) - Phi(-S_max), as NormalWithin(S_max)
};

struct LineOfVariations {
  LovDirection direction;
  LovGrid grid;
};

void MakeLovGrid(LovSpacing spacing, std::int64_t count, Real s_max, LovGrid& grid, std::int32_t& status,
                 std::string& reason);
void MakeLineOfVariations(int n, const Matrix& C, const Matrix& L, LovScaling scaling, LovSpacing spacing,
                          std::int64_t count, Real s_max, LineOfVariations& lov, std::int32_t& status,
                          std::string& reason);
void LovSigma(const LovGrid& grid, std::int64_t k, Real& sigma, std::int32_t& status);
void LovDeviates(const LineOfVariations& lov, std::int64_t k, Vector& z, std::int32_t& status);
