#include "fm/tables.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace fm {
namespace {

// Waveform select (E0h+ bits 1–0) applied to one phase index p (0..1023).
std::uint16_t wave_entry(const Tables& t, int ws, int p) {
  const bool second_quarter = p & 256;
  const bool second_half = p & 512;
  const int mirrored = second_quarter ? 255 - (p & 255) : p & 255;
  switch (ws) {
    case 0:  // sine
      return t.logsin[mirrored] + (second_half ? kNegativeHalf : 0);
    case 1:  // half-sine: the second half is silent
      return second_half ? kSilentAtten : t.logsin[mirrored];
    case 2:  // absolute sine
      return t.logsin[mirrored];
    default:  // pulse-sine: rising quarter-waves in the first and third quarters
      return second_quarter ? kSilentAtten : t.logsin[p & 255];
  }
}

Tables build() {
  Tables t;
  for (int i = 0; i < 256; ++i) {
    const double s = std::sin((i + 0.5) * std::numbers::pi / 512);
    t.logsin[i] = static_cast<std::uint16_t>(std::lround(-std::log2(s) * 256));
    t.exponent[i] = static_cast<std::uint16_t>(std::lround((std::exp2(i / 256.0) - 1) * 1024));
  }
  for (int ws = 0; ws < 4; ++ws) {
    for (int p = 0; p < 1024; ++p) t.wave[ws][p] = wave_entry(t, ws, p);
  }
  for (int a = 0; a < kNegativeHalf; ++a) {
    // Significand with its hidden bit, shifted right by the integer part of the attenuation.
    const int v = a >= kSilentAtten ? 0 : ((t.exponent[255 - (a & 255)] + 1024) << 1) >> (a >> 8);
    t.level_out[a] = static_cast<std::int16_t>(v);
    t.level_out[kNegativeHalf + a] = static_cast<std::int16_t>(~v);  // ones' complement
  }
  for (int parity = 0; parity < 2; ++parity) {
    for (int k = 0; k < 14; ++k) {
      for (int l = 0; l < 4; ++l) {
        auto& row = t.eg_step[(parity * 14 + k) * 4 + l];
        for (int rate = 0; rate <= kNoRate; ++rate) {
          row[rate] = static_cast<std::uint8_t>(envelope_step(rate, parity, k, l));
        }
      }
    }
  }
  return t;
}

}  // namespace

const Tables& tables() {
  static const Tables t = build();
  return t;
}

int envelope_step(int rate, int parity, int k, int l) {
  if (rate >= kNoRate) return 0;
  const int hi = std::min(15, rate >> 2);
  const int lo = rate & 3;
  if (hi < 12) {
    // Slow rates step only on odd samples, when the counter's lowest set bit matches.
    if (parity == 0) return 0;
    switch (hi + k) {
      case 12:
        return 1;
      case 13:
        return (lo >> 1) & 1;
      case 14:
        return lo & 1;
      default:
        return 0;
    }
  }
  static constexpr int kPattern[4][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 1, 0}};
  const int s = std::min(3, hi - 12 + kPattern[lo][l]);
  return s == 0 ? parity : s;
}

}  // namespace fm
