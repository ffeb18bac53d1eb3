// The deviate sources of the deterministic sampling schemes: the sigma points of
// the scaled unscented transform (sigma_points.h) and the line of variations
// (line_of_variations.h). No generator and no clock: record r's deviates are a
// function of r and the scheme alone, so a run gives the same records for every
// block shape and every thread count, and the same run gives them again.
//
// Both hand whole Reals (DeviateForm::kReals, deviate_source.h), so that every
// deviate reaches the record step's products z(j)·L(k,j) as the scheme made it:
// - SigmaPointSource: record k (1 <= k <= 2n) takes SigmaPointDeviates(points, k):
//   z = +-s e_i, and the record step's offsets are then exactly fl(+-s L(r,i))
//   (the proof is in sigma_points.h). s = alpha sqrt(n + kappa) can be any
//   positive Real (alpha = 1e-310 gives about 3e-310, below the range in which
//   the double split of a deviate is exact);
// - LovSource: record k (1 <= k <= count) takes LovDeviates(lov, k): z = sigma_k u,
//   of which a component may be tiny (u(j) near 0, or a small S_max) or large.
// Nothing is prepared serially (no Prepare). Each block's deviates are made in
// RealDeviates, on the worker that takes the block: for the line of variations
// with probability spacing that is one normal quantile per record (about 1 µs),
// which would hold up the serial stage of a many-thread run.
//
// The scheme is copied in: the source does not refer to the caller's values.
// tests/stats/scheme_deviates_test.cpp compares every record's deviates with
// SigmaPointDeviates and LovDeviates, bit for bit, for blocks of every shape.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/real.h"
#include "stats/deviate_source.h"
#include "stats/line_of_variations.h"
#include "stats/sigma_points.h"

class SigmaPointSource : public DeviateSource {
 public:
  // `points` as MakeSigmaPoints made them (status 0); a run has records 0 .. 2n.
  explicit SigmaPointSource(const SigmaPoints& points) : DeviateSource(points.n), points_(points) {}

  DeviateForm form() const override { return DeviateForm::kReals; }
  std::size_t RoomFor(std::int64_t) const override { return 0; }
  // Blocks must lie within records 0 .. 2n.
  const Real* RealDeviates(const RecordBlock& block, const PreparedBlock* prepared, Real* room) const override;

 private:
  SigmaPoints points_;
};

class LovSource : public DeviateSource {
 public:
  // `lov` as MakeLineOfVariations made it (status 0); a run has records 0 .. count.
  explicit LovSource(const LineOfVariations& lov) : DeviateSource(lov.direction.n), lov_(lov) {}

  DeviateForm form() const override { return DeviateForm::kReals; }
  std::size_t RoomFor(std::int64_t) const override { return 0; }
  // Blocks must lie within records 0 .. count.
  const Real* RealDeviates(const RecordBlock& block, const PreparedBlock* prepared, Real* room) const override;

 private:
  LineOfVariations lov_;
};
