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
    const std::size_t j = SlotIndex(held_);
    last_slot_ = static_cast<int>(j) + 1;
    held_ = table_[j];
    table_[j] = static_cast<std::int32_t>(NextValue());
    return static_cast<Real>(held_) / static_cast<Real>(kModulus);
  }

  // Draws with the state held in locals between them, for loops of many draws, in
  // the generator's integers: body(draw_held) may call draw_held() any number of
  // times, each the same draw as Draw(0), which returns held / 2147483647. The
  // generator seeds first when it never has, as the first Draw(0) would; so call it
  // only when at least one draw follows.
  template <typename Body>
  void DrawsHeld(Body&& body) {
    if (seeded_ == 0) Seed();
    std::int64_t newest = newest_;
    std::int64_t previous = previous_;
    // The recursion's next value is kept one step ahead, and each step makes the one
    // after it from the two values before it, x(k+2) = A x(k) + B x(k-1): the same
    // values, but a step no longer waits for the one just made.
    std::int64_t ahead = Next(newest, previous);
    std::int32_t held = held_;
    std::size_t j = static_cast<std::size_t>(last_slot_) - 1;  // the last slot, 0-based
    auto draw = [&]() -> std::int32_t {
      j = SlotIndex(held);
      held = table_[j];
      const std::int64_t x = ahead;
      ahead = NextOfTwoBefore(newest, previous);
      previous = newest;
      newest = x;
      table_[j] = static_cast<std::int32_t>(x);
      return held;
    };
    body(draw);
    newest_ = newest;
    previous_ = previous;
    held_ = held;
    last_slot_ = static_cast<int>(j + 1);
  }

  // The table slot (0-based) that a held value picks: floor(97 held / (2^31 - 1)),
  // as the high word of held times C = ceil(97 · 2^64 / (2^31 - 1)). Exact: for held
  // < 2^31 the product overshoots 97 held / (2^31 - 1) by less than 2^-33, and that
  // quotient lies at least 1 / (2^31 - 1) below the next integer.
  static std::size_t SlotIndex(std::int32_t held) {
    constexpr unsigned __int128 kScale = ((static_cast<unsigned __int128>(kTableSize) << 64) / kModulus) + 1;
    return static_cast<std::size_t>((static_cast<unsigned __int128>(static_cast<std::uint32_t>(held)) * kScale) >> 64);
  }

  // The steps of the seeding, exposed for tests.
  // The single-precision bits of ClockSeconds for one clock reading.
  static std::uint32_t ClockSeedWord(const TimeOfDay& reading);
  // One SeedLcg step: s <- (134775813 s + 1) mod 2^32.
  static std::uint32_t SeedLcgStep(std::uint32_t s);
  // 2147483647 k / 2^31 rounded to the nearest integer, ties to even (k < 2^31).
  static std::int64_t ScaleSeed(std::uint32_t k);
  // The recursion's newest value after a seeding (the previous one is 0): ScaleSeed
  // of the stepped word's upper 31 bits, 1 in place of 0. It decides every draw.
  static std::int64_t FirstValue(std::uint32_t stepped_word);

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
  // The remainder by 2^31 - 1 of a sum below 2^63. The bits above bit 31 fold onto
  // the low ones (2^31 is 1 modulo 2^31 - 1): twice, then one subtraction; the same
  // non-negative remainder.
  static std::int64_t Reduce(std::uint64_t sum) {
    constexpr std::uint64_t m = static_cast<std::uint64_t>(kModulus);
    std::uint64_t x = (sum & m) + (sum >> 31);  // below 2^31 + 2^32
    x = (x & m) + (x >> 31);                    // at most 2^31 + 1
    if (x >= m) x -= m;
    return static_cast<std::int64_t>(x);
  }
  // The recursion's next value from the two latest. Both products are below 2^59
  // and the sum below 1.26e18: exact in 64 bits.
  static std::int64_t Next(std::int64_t newest, std::int64_t previous) {
    return Reduce(static_cast<std::uint64_t>(kNewestMultiplier * newest + kPreviousMultiplier * previous));
  }
  // The value after the next from the same two: x(k+2) = a x(k+1) + b x(k) =
  // (a^2 + b) x(k) + (a b) x(k-1), with both factors reduced (each product below 2^62).
  static constexpr std::int64_t kTwoAheadNewest =
      (kNewestMultiplier * kNewestMultiplier % kModulus + kPreviousMultiplier) % kModulus;
  static constexpr std::int64_t kTwoAheadPrevious = kNewestMultiplier * kPreviousMultiplier % kModulus;
  static std::int64_t NextOfTwoBefore(std::int64_t newest, std::int64_t previous) {
    return Reduce(static_cast<std::uint64_t>(kTwoAheadNewest * newest + kTwoAheadPrevious * previous));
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
