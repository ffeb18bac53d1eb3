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
// Status:  0; -1 when count < 1 or k < 1 (nothing is written then).
// Accuracy: the sums are taken about the first point r = x_1, which gives the same
//          values as the formulas above up to rounding, but rounds the small
//          differences rather than the large values: with c_i = x_i - r (exact for
//          points within a factor 2 of r), mean = r + m with
//          m = sum_i Wm_i c_i + (sum_i Wm_i - 1) r (the weights' sum compensated),
//          and x_i - mean = c_i - m. The direct sum of Wm_i x_i rounds at the size
//          of the values once per point: for 10^6 points near a perihelion time
//          (2457247.59) its mean drifts by hundreds of units in the last place of
//          the values, a relative 3e-5 of offsets of 5e-6, and the covariance
//          (about that mean) by 1e-9 of itself; here the mean is within about an ulp
//          of the values and m keeps the offsets' own precision. Every sum runs
//          over the points in order.
//
// Pure: no I/O, no state.
#pragma once

#include <cstdint>

#include "core/real.h"

void Collapse(std::int64_t count, int k, const Real* values, const Real* mean_weights, const Real* cov_weights,
              Vector& mean, Matrix& covariance, std::int32_t& status);
