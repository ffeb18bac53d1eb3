// UniformGenerator: uniform numbers in [0, 1) from a second-order linear recursion
// modulo 2^31 - 1 whose values pass through a 97-slot shuffle table.
//
// Draw(request): request < 0 reseeds from the clock before drawing; otherwise the
// generator draws from its state, seeding first only when it has never been seeded.
// The result is HeldValue / 2147483647, so 0 <= u <= 2147483646 / 2147483647.
// No status: the operation cannot fail.
//
// One generator per run, owned by the run and passed by reference.
#pragma once

#include <array>
#include <cstdint>

#include "core/clock.h"
#include "core/real.h"

class UniformGenerator {
 public:
  static constexpr std::int64_t kModulus = 2147483647;
  static constexpr std::int64_t kNewestMultiplier = 271828183;
  static constexpr std::int64_t kPreviousMultiplier = 314159269;
  static constexpr int kTableSize = 97;

  explicit UniformGenerator(Clock& clock) : clock_(clock) {}

  Real Draw(std::int32_t request);

  // The steps of the seeding, exposed for tests.
  // The single-precision bits of ClockSeconds for one clock reading.
  static std::uint32_t ClockSeedWord(const TimeOfDay& reading);
  // One SeedLcg step: s <- (134775813 s + 1) mod 2^32.
  static std::uint32_t SeedLcgStep(std::uint32_t s);
  // 2147483647 k / 2^31 rounded to the nearest integer, ties to even (k < 2^31).
  static std::int64_t ScaleSeed(std::uint32_t k);

  // Read-only state, for tests.
  std::int32_t seeded() const { return seeded_; }
  std::int64_t newest() const { return newest_; }
  std::int64_t previous() const { return previous_; }
  std::int32_t held() const { return held_; }
  std::int32_t slot(int index) const { return table_[static_cast<std::size_t>(index - 1)]; }
  // The slot the last draw took its value from (0 before the first draw).
  int last_slot() const { return last_slot_; }
  // The SeedLcg word of the last seeding, as read from the clock and after its step.
  std::uint32_t seed_word() const { return seed_word_; }
  std::uint32_t stepped_word() const { return stepped_word_; }

 private:
  void Seed();
  std::int64_t NextValue();

  Clock& clock_;
  std::int32_t seeded_ = 0;
  std::int64_t newest_ = 0;
  std::int64_t previous_ = 0;
  std::int32_t held_ = 0;
  std::array<std::int32_t, kTableSize> table_{};
  int last_slot_ = 0;
  std::uint32_t seed_word_ = 0;
  std::uint32_t stepped_word_ = 0;
};
