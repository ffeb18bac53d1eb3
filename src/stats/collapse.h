// Collapse: the weighted mean and covariance of a set of points, with the
// sigma-point convention of two sets of weights: the mean weights for the mean, the
// covariance weights for the covariance.
//
//   mean       = sum_i Wm_i x_i
//   covariance = sum_i Wc_i (x_i - mean)(x_i - mean)'
//
// No normalisation and no N - 1: the weights are used as given (for sigma points
// they are the scheme's own; equal weights 1/N give the mean and the covariance
// that divides by N).
//
// Inputs:  count >= 1 points of k >= 1 values each, values[i k + j] the value j + 1
//          of point i + 1 (row by row, as an (N, k) array of Reals is stored);
//          mean_weights and cov_weights, count each.
// Outputs: mean (k entries) and covariance (k by k, symmetric bit for bit), made anew.
// Status:  0; -1 when count < 1 or k < 1; 1 when `stop` said so (in both cases
//          nothing is written).
// Form:    the sums are taken about the first point r = x_1: with c_i = x_i - r
//          (exact for points within a factor 2 of r), the mean less r is
//          m = sum_i Wm_i c_i + (sum_i Wm_i - 1) r (the weights' sum compensated),
//          and the covariance
//            sum_i Wc_i c_i c_i' - m g' - g m' + w m m',  g = sum_i Wc_i c_i,
//                                                        w = sum_i Wc_i,
//          m, g and w each a compensated sum. The direct sum of Wm_i x_i rounds at
//          the size of the values once per point: for 10^6 points near a perihelion
//          time (2457247.59) its mean drifts by hundreds of units in the last place
//          of the values. And the sum about the mean, sum_i Wc_i (c_i - m)(c_i - m)',
//          takes terms of Wc_0 m m' with |Wc_0| ~ 1/alpha^2 for the sigma points,
//          whose values' own rounding moves their mean off x_1 (their nominal): at
//          alpha = 1e-6 its error was 10^8 times the bound below; the form above has
//          no term of that size. Every sum runs over the points in order.
// Accuracy: with e = sum_i Wm_i - 1 and, for each value a,
//            P_a = |m_a| + |e r_a| + sum_i |Wm_i c_ia|   (the size of m's terms),
//            G_a = |g_a| + sum_i |Wc_i c_ia|              (g's),
//            U_a = |w m_a| + |g_a|,
//            E_ab = P_a U_b + |m_a| (|w| P_b + G_b) + G_a |m_b| + |g_a| P_b,
//          the mean is within 2^-64 (|mean_a| + 2 P_a) and the covariance within
//          2^-64 ((N + 4) sum_i |Wc_i c_ia c_ib| + 5 (E_ab + E_ba)) of the exact
//          moments of the given values and weights (N = count; the sums' rounding,
//          each product's, and what m's and g's errors do through the formula).
//          Measured against exact rational arithmetic on the sigma points of every
//          sample at alpha 1, 1e-3 and 1e-6: at most 0.11 of that (the sum about
//          the mean: 0.52 at 1e-3; python/tests/test_schemes.py).
// Stop:    `stop` (may be empty) is asked after every block of points that takes
//          about 2^18 products (a few milliseconds); true ends the collapse.
//
// Pure: no I/O, no state.
#pragma once

#include <cstdint>

#include "core/real.h"
#include "core/stop_check.h"

// `stop` (core/stop_check.h) is asked every few milliseconds of work; true stops
// the collapse (status 1).
void Collapse(std::int64_t count, int k, const Real* values, const Real* mean_weights, const Real* cov_weights,
              Vector& mean, Matrix& covariance, std::int32_t& status, const StopCheck& stop = {});
