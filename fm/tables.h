// The chip's ROMs and the lookup tables derived from them.
#pragma once

#include <array>
#include <cstdint>

namespace fm {

// Attenuation at or above this (in 1/256 of a factor 2) gives an output of exactly 0.
inline constexpr int kSilentAtten = 3072;
inline constexpr int kNegativeHalf = 2 * kSilentAtten + 1;

// Envelope rates run 0..63; this index stands for "no change" (register rate 0).
inline constexpr int kNoRate = 64;

struct Tables {
  // Quarter sine, −log2(sin) in 1/256 steps (12 bits).
  std::array<std::uint16_t, 256> logsin{};
  // 2^(i/256) − 1 in 1/1024 steps (10 bits).
  std::array<std::uint16_t, 256> exponent{};
  // One cycle (1024 phase steps) per waveform: the log attenuation of the sample
  // (kSilentAtten where the wave is exactly 0), plus kNegativeHalf where the output is negated.
  std::array<std::array<std::uint16_t, 1024>, 4> wave{};
  // Output for a wave entry plus an attenuation of 0..kSilentAtten: the linear magnitude, and
  // from kNegativeHalf on its ones' complement.
  std::array<std::int16_t, 2 * kNegativeHalf> level_out{};
  // Envelope step size (0..3) for rate 0..63 and kNoRate, per EG clock state:
  // index ((parity · 14 + K) · 4 + L).
  std::array<std::array<std::uint8_t, kNoRate + 1>, 2 * 14 * 4> eg_step{};

  // One operator's output: phase index (any bits above the low 10 are ignored), waveform,
  // 8 × envelope attenuation capped at kSilentAtten.
  std::int32_t output(std::uint32_t phase_index, const std::uint16_t* wave_table,
                      std::uint32_t atten) const {
    return level_out[wave_table[phase_index & 1023] + atten];
  }
};

// The tables, built once.
const Tables& tables();

// Step size of the envelope generator for an effective rate 0..63 (or kNoRate) under the
// global EG clock: parity P, K (0..13) and L (0..3).
int envelope_step(int rate, int parity, int k, int l);

}  // namespace fm
