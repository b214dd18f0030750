// A mono stream resampler from the chip's 16-bit samples to float samples (full scale 1.0),
// over libsoxr, on one thread, with a fixed or a steerable ratio.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct soxr;

namespace host::audio {

class Resampler {
 public:
  // Fixed ratio, high quality. On failure `error` is set and the resampler is empty.
  static Resampler fixed(double in_rate_hz, double out_rate_hz, std::string& error);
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
  // Variable ratio only: output rate becomes nominal * (1 + correction), reached smoothly over
  // `slew_samples` output samples.
  void set_correction(double correction, std::size_t slew_samples);

 private:
  soxr* soxr_ = nullptr;
  double nominal_io_ratio_ = 1.0;
};

}  // namespace host::audio
