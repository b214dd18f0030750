// Sample conversion with gain: rounded to nearest, saturated to 16 bits. A gain or a sample
// that is not a finite number gives silence, never a full-scale sample.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace audio {

inline std::int16_t to_pcm16(double value) {
  if (std::isnan(value)) return 0;
  const double r = std::nearbyint(value);
  if (r < -32768.0) return -32768;
  if (r > 32767.0) return 32767;
  return static_cast<std::int16_t>(r);
}

// A resampler's float sample (full scale 1.0) at `volume`.
inline std::int16_t float_to_pcm16(float sample, double volume) {
  if (!std::isfinite(sample) || !std::isfinite(volume)) return 0;
  return to_pcm16(static_cast<double>(sample) * 32768.0 * volume);
}

// A native 16-bit sample at `volume`; unchanged at volume 1.
inline std::int16_t scale_pcm16(std::int16_t sample, double volume) {
  if (!std::isfinite(volume)) return 0;
  return to_pcm16(static_cast<double>(sample) * volume);
}

// What saturation cut: the samples whose value at the gain lay beyond the 16-bit range, and the
// largest magnitude among all the values, in full scales (32768).
struct ClipCount {
  std::uint64_t clipped = 0;
  double peak = 0;

  // `value`: a sample at the gain, in 16-bit units, before it is rounded and saturated.
  void add(double value) {
    // Rounding ties to even: 32767.5 becomes 32768, -32768.5 stays -32768.
    if (value >= 32767.5 || value < -32768.5) ++clipped;
    const double magnitude = (value < 0 ? -value : value) / 32768.0;
    if (magnitude > peak) peak = magnitude;
  }
};

// The same conversions over a whole buffer, sample for sample the values above, without a call
// into the math library per sample.
void floats_to_pcm16(const float* in, std::size_t count, double volume, std::int16_t* out);
void scaled_pcm16(const std::int16_t* in, std::size_t count, double volume, std::int16_t* out);

}  // namespace audio
