// The driver's song time. Positions are held in units of 1/kUnitsPerBeat beat, with
// kUnitsPerBeat = 60 * 49716: while playing at `bpm` beats per minute, one sample moves the song
// on by exactly bpm units, so the clock is an integer count and never drifts. A time handed over
// as num/den beats is due at the first position of ceil(num * kUnitsPerBeat / den) units or more,
// which is exactly the first sample whose starting position reaches num/den.
#pragma once

#include <cstdint>

#include "fm/chip.h"

namespace driver {

inline constexpr std::int64_t kUnitsPerBeat = 60LL * fm::Chip::kRateHz;

// ceil(num / den beats) in units; a zero denominator counts as 1.
std::int64_t beats_to_units(std::uint32_t num, std::uint32_t den);

// The counts per beat C for a ticks-per-beat value: its smallest power-of-two multiple that
// reaches 60 (a value of 0 counts as 1).
std::int64_t counts_per_beat(std::uint32_t ticks_per_beat);

// floor(position * C) in counts, kept to 32 bits.
std::uint32_t units_to_count(std::int64_t units, std::int64_t counts_per_beat);

// An exact point on a voice's timeline: whole + rem / den beats. Advances with one denominator
// (the song's ticks per beat) stay exact for ever; should mixed denominators grow the fraction
// past kMaxDen, the point is kept to the nearest unit above instead.
class BeatPoint {
 public:
  static constexpr std::int64_t kMaxDen = 1 << 24;

  static BeatPoint from_units(std::int64_t units);
  // This point moved on by num/den beats (den 0 counts as 1).
  BeatPoint plus(std::uint32_t num, std::uint32_t den) const;
  // The first position in units at or after this point.
  std::int64_t units() const;

 private:
  void normalise();
  std::int64_t whole_ = 0;
  std::int64_t rem_ = 0;
  std::int64_t den_ = 1;
};

}  // namespace driver
