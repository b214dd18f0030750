// The sound of a headless run as a WAV file: 16-bit PCM, mono, at `rate_hz`. The chip's samples
// are resampled from 49716 Hz with libsoxr, unless the file's rate is 49716 itself, in which
// case they are written as the chip made them. The volume factor is applied on the way, with
// saturation at the 16-bit limits.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "host/audio/resampler.h"

struct sf_private_tag;

namespace host::audio {

class WavWriter final : public driver::Output {
 public:
  static constexpr int kNativeRateHz = 49716;

  // Opens (creates or truncates) the file; null with `error` set on failure or a bad rate.
  static std::unique_ptr<WavWriter> create(const std::filesystem::path& path, int rate_hz,
                                           double volume, std::string& error);
  ~WavWriter() override;

  void chip_samples(const std::int16_t* native, std::size_t count) override;

  // Writes what the resampler still holds and closes the file. Returns what went wrong, or an
  // empty string. Later samples are ignored.
  std::string finish();

  std::uint64_t frames_written() const { return frames_written_; }

 private:
  WavWriter() = default;
  void write(const std::vector<float>& resampled);
  void write(const std::int16_t* samples, std::size_t count);
  void write_pcm();

  sf_private_tag* file_ = nullptr;
  Resampler resampler_;  // empty at the native rate
  double volume_ = 1.0;
  std::vector<float> resampled_;
  std::vector<std::int16_t> pcm_;
  std::uint64_t frames_written_ = 0;
  std::string error_;
};

}  // namespace host::audio
