// Sample conversion with gain: rounded to nearest, saturated to 16 bits. A gain or a sample
// that is not a finite number gives silence, never a full-scale sample.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace host::audio {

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

// The same conversions over a whole buffer, sample for sample the values above, without a call
// into the math library per sample.
void floats_to_pcm16(const float* in, std::size_t count, double volume, std::int16_t* out);
void scaled_pcm16(const std::int16_t* in, std::size_t count, double volume, std::int16_t* out);

}  // namespace host::audio
