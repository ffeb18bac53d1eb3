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

  // Inline: a run draws eleven or twelve uniforms per clone of nine parameters.
  Real Draw(std::int32_t request) {
    if (request < 0 || seeded_ == 0) Seed();
    const int j = static_cast<int>((kTableSize * static_cast<std::int64_t>(held_)) / kModulus) + 1;
    last_slot_ = j;
    held_ = table_[static_cast<std::size_t>(j - 1)];
    table_[static_cast<std::size_t>(j - 1)] = static_cast<std::int32_t>(NextValue());
    return static_cast<Real>(held_) / static_cast<Real>(kModulus);
  }

  // Draws with the state held in locals between them, for loops of many draws:
  // body(draw) may call draw() any number of times, each the same as Draw(0). The
  // generator seeds first when it never has, as the first Draw(0) would; so call it
  // only when at least one draw follows.
  template <typename Body>
  void Draws(Body&& body) {
    if (seeded_ == 0) Seed();
    std::int64_t newest = newest_;
    std::int64_t previous = previous_;
    std::int32_t held = held_;
    int slot = last_slot_;
    auto draw = [&]() -> Real {
      const int j = static_cast<int>((kTableSize * static_cast<std::int64_t>(held)) / kModulus) + 1;
      slot = j;
      held = table_[static_cast<std::size_t>(j - 1)];
      const std::int64_t x = Next(newest, previous);
      previous = newest;
      newest = x;
      table_[static_cast<std::size_t>(j - 1)] = static_cast<std::int32_t>(x);
      return static_cast<Real>(held) / static_cast<Real>(kModulus);
    };
    body(draw);
    newest_ = newest;
    previous_ = previous;
    held_ = held;
    last_slot_ = slot;
  }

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
  // The recursion's next value from the two latest.
  static std::int64_t Next(std::int64_t newest, std::int64_t previous) {
    // Both products are below 2^59 and the sum below 1.26e18: exact in 64 bits. The
    // remainder by 2^31 - 1 folds the bits above bit 31 onto the low ones (2^31 is 1
    // modulo 2^31 - 1): twice, then one subtraction; the same non-negative remainder.
    const std::uint64_t sum = static_cast<std::uint64_t>(kNewestMultiplier * newest + kPreviousMultiplier * previous);
    constexpr std::uint64_t m = static_cast<std::uint64_t>(kModulus);
    std::uint64_t x = (sum & m) + (sum >> 31);  // below 2^31 + 2^30
    x = (x & m) + (x >> 31);                    // below 2^31
    if (x >= m) x -= m;
    return static_cast<std::int64_t>(x);
  }
  std::int64_t NextValue() {
    const std::int64_t x = Next(newest_, previous_);
    previous_ = newest_;
    newest_ = x;
    return x;
  }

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
