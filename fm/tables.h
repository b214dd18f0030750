// The chip's ROMs and the lookup tables derived from them.
#pragma once

#include <array>
#include <cstdint>

namespace fm {

// Attenuation at or above this (in 1/256 of a factor 2) gives an output of exactly 0.
inline constexpr int kSilentAtten = 3072;

// Envelope rates run 0..63; this index stands for "no change" (register rate 0).
inline constexpr int kNoRate = 64;

struct Tables {
  // Quarter sine, −log2(sin) in 1/256 steps (12 bits).
  std::array<std::uint16_t, 256> logsin{};
  // 2^(i/256) − 1 in 1/1024 steps (10 bits).
  std::array<std::uint16_t, 256> exponent{};
  // One cycle (1024 phase steps) per waveform: bits 12–0 the log attenuation of the sample
  // (kSilentAtten where the wave is exactly 0), bit 15 set where the output is negated.
  std::array<std::array<std::uint16_t, 1024>, 4> wave{};
  // Linear magnitude for a total attenuation of 0..2·kSilentAtten.
  std::array<std::int16_t, 2 * kSilentAtten + 1> magnitude{};
  // Envelope step size (0..3) for rate 0..63 and kNoRate, per EG clock state:
  // index ((parity · 14 + K) · 4 + L).
  std::array<std::array<std::uint8_t, kNoRate + 1>, 2 * 14 * 4> eg_step{};

  // One operator's output: phase index (any bits above the low 10 are ignored), waveform,
  // 8 × envelope attenuation capped at kSilentAtten.
  std::int32_t output(std::uint32_t phase_index, const std::uint16_t* wave_table,
                      std::int32_t atten) const {
    const std::uint32_t entry = wave_table[phase_index & 1023];
    const std::int32_t v = magnitude[(entry & 0x1FFF) + atten];
    // Negative half-waves are the ones' complement of the magnitude.
    return v ^ -static_cast<std::int32_t>(entry >> 15);
  }
};

// The tables, built once.
const Tables& tables();

// Step size of the envelope generator for an effective rate 0..63 (or kNoRate) under the
// global EG clock: parity P, K (0..13) and L (0..3).
int envelope_step(int rate, int parity, int k, int l);

}  // namespace fm
