// ListedDeviates: a deviate source with no generator and no clock: clone r takes the
// r-th vector of a list given in full (n Reals for each of clones 1, 2, ...). It
// shows that a deterministic source runs through the same path as the generator's:
// no Prepare, and its deviates either straight from its own table (kOwnTable: the
// split list is made once) or split into the caller's room block by block (kRoom:
// the default room of 2 n doubles a clone).
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "core/real.h"
#include "stats/deviate_source.h"

class ListedDeviates : public DeviateSource {
 public:
  enum class Where { kOwnTable, kRoom };

  ListedDeviates(int n, std::vector<Real> z, Where where = Where::kOwnTable)
      : DeviateSource(n), z_(std::move(z)), split_(2 * z_.size()), where_(where) {
    SplitDeviates(z_.data(), z_.size(), split_.data());
  }

  std::size_t RoomFor(std::int64_t records) const override {
    return where_ == Where::kRoom ? DeviateSource::RoomFor(records) : 0;
  }

  const double* Deviates(const RecordBlock& block, const PreparedBlock*, double* room) const override {
    const std::size_t n = static_cast<std::size_t>(parameter_count());
    const std::size_t first = n * static_cast<std::size_t>(block.first_clone() - 1);
    if (where_ == Where::kOwnTable) return split_.data() + 2 * first;
    SplitDeviates(z_.data() + first, n * static_cast<std::size_t>(block.clones()), room);
    return room;
  }

 private:
  std::vector<Real> z_;
  std::vector<double> split_;
  Where where_;
};
