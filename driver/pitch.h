// Pitch to the chip's frequency registers.
#pragma once

#include <cstdint>

namespace driver {

// A channel's frequency: F-number (10 bits) and block (octave, 3 bits).
struct Frequency {
  int fnum = 0;
  int block = 0;
  bool operator==(const Frequency&) const = default;
};

// The frequency of a note `semitones` from middle C (261.63 Hz): F-number round(f * 2^(20 -
// block) / 49716) with the smallest block that keeps it below 1024. Above the chip's range:
// block 7, F-number 1023; below it: block 0 and the nearest F-number.
Frequency frequency_for(double semitones);

// Register A0h+ch: F-number bits 7-0. Register B0h+ch: KEY<<5 | BLOCK<<2 | F-number bits 9-8.
std::uint8_t regA0(Frequency f);
std::uint8_t regB0(Frequency f, bool key_on);

}  // namespace driver
