// A voice's instrument as the caller hands it over (28 words) and the register values it makes.
#pragma once

#include <array>
#include <cstdint>

namespace driver {

// One operator's 13 parameters, in the order of the words.
struct OperatorParams {
  int ksl = 0, freq_mult = 0, feed_back = 0, attack = 0, sust_level = 0, sustain = 0, decay = 0,
      release = 0, output = 0, am = 0, vib = 0, ksr = 0, fm = 0;
};

// The 28 words: op0 (modulator) 13, op1 (carrier) 13, wave0, wave1.
struct Timbre {
  static constexpr int kWords = 28;
  std::array<std::int16_t, kWords> words{};

  OperatorParams op(int which) const;  // 0 modulator, 1 carrier
  int wave(int which) const { return words[26 + which] & 3; }
  bool additive() const { return words[12] == 0; }  // op0's fm zero: both operators heard
};

// The driver's own instrument for a voice the caller gave none: a plain, soft piano-like sound.
Timbre default_timbre();

// Relative volume num/den, clipped to 0...1.
struct Volume {
  int num = 1;
  int den = 1;
};

// Operator registers, one byte each (group base + operator offset):
//   20h  AM<<7 | VIB<<6 | EGT<<5 | KSR<<4 | MULT      40h  KSL<<6 | TL
//   60h  AR<<4 | DR                                   80h  SL<<4 | RR       E0h  WS
std::uint8_t reg20(const OperatorParams& p);
std::uint8_t reg40(const OperatorParams& p, int level);
std::uint8_t reg60(const OperatorParams& p);
std::uint8_t reg80(const OperatorParams& p);
// Channel register C0h: FB<<1 | CON, from op0 (CON 1: the two operators are added).
std::uint8_t regC0(const Timbre& t);

// The attenuation of an operator whose level the volume scales: 63 - (63 - output) * v, rounded
// half away from zero; at v = 1 the timbre's own level.
int scaled_level(int output, Volume v);

}  // namespace driver
