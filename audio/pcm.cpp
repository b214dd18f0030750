#include "audio/pcm.h"

#include <algorithm>
#include <cstring>

namespace audio {

namespace {

// Adding 1.5 × 2^52 leaves a double whose last place is 1, so the sum is the value rounded to
// the nearest integer, ties to even, as nearbyint rounds in the default rounding mode, and the
// subtraction is exact (plain IEEE arithmetic: the build never lets the compiler reassociate).
// `value` is within the 16-bit range here.
inline std::int16_t round_within(double value) {
  constexpr double kShift = 6755399441055744.0;
  return static_cast<std::int16_t>((value + kShift) - kShift);
}

// A value that is not NaN (a huge gain may make it infinite), saturated to 16 bits, then
// rounded; saturating first changes nothing, as the limits are whole numbers and rounding keeps
// order.
inline std::int16_t number_to_pcm16(double value) {
  return round_within(std::clamp(value, -32768.0, 32767.0));
}

}  // namespace

void floats_to_pcm16(const float* in, std::size_t count, double volume, std::int16_t* out) {
  if (!std::isfinite(volume)) {
    std::fill_n(out, count, std::int16_t{0});
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = std::isfinite(in[i]) ? number_to_pcm16(static_cast<double>(in[i]) * 32768.0 * volume)
                                  : std::int16_t{0};
  }
}

void scaled_pcm16(const std::int16_t* in, std::size_t count, double volume, std::int16_t* out) {
  if (volume == 1.0) {
    std::memcpy(out, in, count * sizeof *in);
    return;
  }
  if (!std::isfinite(volume)) {
    std::fill_n(out, count, std::int16_t{0});
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = number_to_pcm16(static_cast<double>(in[i]) * volume);
  }
}

}  // namespace audio
