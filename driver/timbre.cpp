#include "driver/timbre.h"

namespace driver {

OperatorParams Timbre::op(int which) const {
  const std::int16_t* w = &words[13 * which];
  OperatorParams p;
  p.ksl = w[0] & 3;
  p.freq_mult = w[1] & 15;
  p.feed_back = w[2] & 7;
  p.attack = w[3] & 15;
  p.sust_level = w[4] & 15;
  p.sustain = w[5] & 1;
  p.decay = w[6] & 15;
  p.release = w[7] & 15;
  p.output = w[8] & 63;
  p.am = w[9] & 1;
  p.vib = w[10] & 1;
  p.ksr = w[11] & 1;
  p.fm = w[12] != 0 ? 1 : 0;
  return p;
}

Timbre default_timbre() {
  // A sine pair with light feedback: quick attack, a decay that does not sustain (the note
  // fades while held, as a struck string does), a medium release.
  //         ksl mult fb  att sl  sus dec rel out am  vib ksr fm
  Timbre t{{1, 1, 3, 13, 4, 0, 5, 5, 30, 0, 0, 1, 1,  // op0, modulator
            0, 1, 0, 14, 6, 0, 3, 5, 8,  0, 0, 1, 0,  // op1, carrier
            0, 0}};                                   // wave0, wave1
  return t;
}

std::uint8_t reg20(const OperatorParams& p) {
  return static_cast<std::uint8_t>(p.am << 7 | p.vib << 6 | p.sustain << 5 | p.ksr << 4 |
                                   p.freq_mult);
}

std::uint8_t reg40(const OperatorParams& p, int level) {
  return static_cast<std::uint8_t>(p.ksl << 6 | (level & 63));
}

std::uint8_t reg60(const OperatorParams& p) {
  return static_cast<std::uint8_t>(p.attack << 4 | p.decay);
}

std::uint8_t reg80(const OperatorParams& p) {
  return static_cast<std::uint8_t>(p.sust_level << 4 | p.release);
}

std::uint8_t regC0(const Timbre& t) {
  const OperatorParams m = t.op(0);
  return static_cast<std::uint8_t>(m.feed_back << 1 | (m.fm != 0 ? 0 : 1));
}

int scaled_level(int output, Volume v) {
  output &= 63;
  const long long den = v.den > 0 ? v.den : 1;
  long long num = v.num;
  if (num < 0) num = 0;
  if (num > den) num = den;
  // level = (63 * den - (63 - output) * num) / den, which is never negative.
  const long long n = 63 * den - (63 - output) * num;
  return static_cast<int>((2 * n + den) / (2 * den));
}

}  // namespace driver
