#include "stats/uniform.h"

#include <bit>

std::uint32_t UniformGenerator::ClockSeedWord(const TimeOfDay& reading) {
  // The sum is a 32-bit integer (wrapped, never overflowing, for readings outside
  // the day); the division is done in Real and only its result goes to single precision.
  const std::int64_t wide = static_cast<std::int64_t>(reading.hours) * 3600000 +
                            static_cast<std::int64_t>(reading.minutes) * 60000 +
                            static_cast<std::int64_t>(reading.seconds) * 1000 +
                            static_cast<std::int64_t>(reading.milliseconds);
  const std::int32_t sum = static_cast<std::int32_t>(static_cast<std::uint32_t>(wide));
  const Real clock_seconds = static_cast<Real>(sum) / 1000;
  const float single = static_cast<float>(clock_seconds);
  return std::bit_cast<std::uint32_t>(single);
}

std::uint32_t UniformGenerator::SeedLcgStep(std::uint32_t s) {
  return 134775813u * s + 1u;  // unsigned arithmetic wraps mod 2^32
}

std::int64_t UniformGenerator::ScaleSeed(std::uint32_t k) {
  const std::int64_t product = kModulus * static_cast<std::int64_t>(k);  // exact, < 2^62
  const std::int64_t quotient = product >> 31;
  const std::int64_t remainder = product & ((std::int64_t{1} << 31) - 1);
  const std::int64_t half = std::int64_t{1} << 30;
  if (remainder > half || (remainder == half && (quotient & 1) != 0)) return quotient + 1;
  return quotient;
}

std::int64_t UniformGenerator::FirstValue(std::uint32_t stepped_word) {
  const std::int64_t newest = ScaleSeed(stepped_word >> 1);
  // A reading of 00:00:00.000 (or any word whose step leaves k = 0) would leave both
  // recursion values at 0, and from there the recursion gives nothing but zeros. The
  // newest value is then taken as 1 instead; every other seed is kept as computed.
  // Since the modulus is prime and the previous-value multiplier is not a multiple of
  // it, no state other than (0, 0) ever reaches (0, 0).
  return newest == 0 ? 1 : newest;
}

void UniformGenerator::Seed() {
  seed_word_ = ClockSeedWord(clock_.LocalTimeOfDay());
  previous_ = 0;
  stepped_word_ = SeedLcgStep(seed_word_);
  newest_ = FirstValue(stepped_word_);
  seeded_ = 1;
  for (int slot = 1; slot <= kTableSize; ++slot) {
    table_[static_cast<std::size_t>(slot - 1)] = static_cast<std::int32_t>(NextValue());
  }
  held_ = static_cast<std::int32_t>(NextValue());
}
