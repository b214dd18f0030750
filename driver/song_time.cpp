/*
 * Does the exact arithmetic of song time, converting beats to units and units to counts. Note
 * positions stay reduced fractions and are rounded only when read as units, so repeated advances
 * add no rounding error while denominators stay within the limit.
 */
#include "driver/song_time.h"

#include <numeric>

namespace driver {

namespace {

using Wide = __int128;

std::int64_t ceil_div(Wide num, Wide den) {
  // Division truncates toward zero, which already rounds a negative quotient up: -7/2 gives -3.
  return static_cast<std::int64_t>(num >= 0 ? (num + den - 1) / den : -((-num) / den));
}

}  // namespace

std::int64_t beats_to_units(std::uint32_t num, std::uint32_t den) {
  if (den == 0) den = 1;
  return ceil_div(static_cast<Wide>(num) * kUnitsPerBeat, den);
}

// 24 ticks double to 48 and then 96, while 120 stays as it is.
std::int64_t counts_per_beat(std::uint32_t ticks_per_beat) {
  std::int64_t c = ticks_per_beat == 0 ? 1 : ticks_per_beat;
  while (c < 60) c *= 2;
  return c;
}

std::uint32_t units_to_count(std::int64_t units, std::int64_t counts_per_beat) {
  if (units <= 0) return 0;
  // The 128-bit product cannot overflow before the division.
  const Wide counts = static_cast<Wide>(units) * counts_per_beat / kUnitsPerBeat;
  return static_cast<std::uint32_t>(counts & 0xFFFFFFFF);
}

BeatPoint BeatPoint::from_units(std::int64_t units) {
  BeatPoint p;
  p.rem_ = units;
  p.den_ = kUnitsPerBeat;
  p.normalise();
  return p;
}

BeatPoint BeatPoint::plus(std::uint32_t num, std::uint32_t den) const {
  if (den == 0) den = 1;
  BeatPoint p = *this;
  const std::int64_t d = den;
  const std::int64_t l = std::lcm(den_, d);
  if (l > kMaxDen) return from_units(units() + beats_to_units(num, den));
  // 1/3 plus 1/4 has common denominator 12, giving 4 + 3 = 7 twelfths.
  p.rem_ = rem_ * (l / den_) + static_cast<std::int64_t>(num) * (l / d);
  p.den_ = l;
  p.normalise();
  return p;
}

std::int64_t BeatPoint::units() const {
  return whole_ * kUnitsPerBeat + ceil_div(static_cast<Wide>(rem_) * kUnitsPerBeat, den_);
}

void BeatPoint::normalise() {
  whole_ += rem_ / den_;
  rem_ %= den_;
  const std::int64_t g = std::gcd(rem_, den_);
  if (g > 1) {
    rem_ /= g;
    den_ /= g;
  }
  if (rem_ == 0) den_ = 1;
}

}  // namespace driver
