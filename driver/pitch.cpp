/*
 * Converts a pitch in equal-tempered semitones to an F-number and block, then packs that pair into
 * the two register bytes.
 */
#include "driver/pitch.h"

#include <cmath>

#include "fm/chip.h"

namespace driver {

namespace {
constexpr double kMiddleCHz = 261.63;
}  // namespace

Frequency frequency_for(double semitones) {
  const double f_hz = kMiddleCHz * std::exp2(semitones / 12.0);
  const double fnum_block0 = f_hz * 1048576.0 / fm::Chip::kRateHz;  // 2^20
  if (!(fnum_block0 < 1023.5 * 128.0)) return {1023, 7};            // also catches infinity
  for (int block = 0; block < 8; ++block) {
    const long fnum = std::lround(std::ldexp(fnum_block0, -block));
    // Middle C scales to about 5518 at block 0, then 2759, 1380 and 690, so the result is {690,
    // 3}.
    if (fnum < 1024) return {static_cast<int>(fnum), block};
  }
  return {1023, 7};
}

std::uint8_t regA0(Frequency f) {
  return static_cast<std::uint8_t>(f.fnum & 0xFF);
}

std::uint8_t regB0(Frequency f, bool key_on) {
  return static_cast<std::uint8_t>((key_on ? 0x20 : 0) | (f.block & 7) << 2 | (f.fnum >> 8 & 3));
}

}  // namespace driver
