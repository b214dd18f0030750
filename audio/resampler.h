// A mono stream resampler from 16-bit samples, over libsoxr, on one thread: to float samples
// (full scale 1.0), with a fixed or a steerable ratio, or to 16-bit samples at a fixed ratio,
// rounded by libsoxr without dither.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct soxr;

namespace audio {

class Resampler {
 public:
  // Fixed ratio, high quality. On failure `error` is set and the resampler is empty.
  static Resampler fixed(double in_rate_hz, double out_rate_hz, std::string& error);
  // Fixed ratio, high quality, 16-bit output without dither, always libsoxr's plain code
  // (whatever SOXR_USE_SIMD says): process and drain take vectors of int16_t.
  static Resampler fixed_pcm16(double in_rate_hz, double out_rate_hz, std::string& error);
  // Variable ratio, steerable by up to `max_correction` (relative) either way.
  static Resampler variable(double in_rate_hz, double out_rate_hz, double max_correction,
                            std::string& error);

  Resampler() = default;
  Resampler(Resampler&& other) noexcept;
  Resampler& operator=(Resampler&& other) noexcept;
  ~Resampler();

  explicit operator bool() const { return soxr_ != nullptr; }

  // Resamples `count` input samples, appending the output produced so far to `out`.
  void process(const std::int16_t* in, std::size_t count, std::vector<float>& out);
  // End of input: appends what the filter still holds.
  void drain(std::vector<float>& out);
  // The same for a fixed_pcm16 resampler. False when libsoxr fails.
  bool process(const std::int16_t* in, std::size_t count, std::vector<std::int16_t>& out);
  bool drain(std::vector<std::int16_t>& out);
  // Variable ratio only: output rate becomes nominal * (1 + correction), reached smoothly over
  // `slew_samples` output samples.
  void set_correction(double correction, std::size_t slew_samples);

 private:
  soxr* soxr_ = nullptr;
  double nominal_io_ratio_ = 1.0;
};

}  // namespace audio
