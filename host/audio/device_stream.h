// The stream between the machine and the audio device. The machine's thread hands over the
// chip's samples (chip_samples); they are resampled to 48000 Hz mono with libsoxr, at the
// volume, into a ring buffer; the audio device's thread takes them out (pull).
//
// The buffer's fill level steers the resampling ratio (audio/fill_control.h) by at most 0.1 %
// either way, so the device's clock and the modelled (wall) clock never drift apart: a fuller
// buffer than the target makes fewer output samples per chip sample, an emptier one more. Playback
// starts once the buffer has first reached its target; after that a pull that finds too little
// plays silence for the rest and counts one underrun. When the device does not drain, the oldest
// samples are dropped, so the buffer never holds more than its capacity.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/fill_control.h"
#include "audio/resampler.h"
#include "driver/driver.h"

namespace host::audio {

class DeviceStream final : public driver::Output {
 public:
  static constexpr int kRateHz = 48000;
  static constexpr double kMaxCorrection = ::audio::FillControl::kMaxCorrection;

  struct Settings {
    double volume = 1.0;
    int target_ms = 40;     // the fill level the steering aims at
    int capacity_ms = 250;  // never more than this is held
  };

  // Null with `error` set when the resampler cannot be made.
  static std::unique_ptr<DeviceStream> create(Settings settings, std::string& error);

  // Machine thread.
  void chip_samples(const std::int16_t* native, std::size_t count) override;

  // Audio device thread: `frames` mono samples at 48000 Hz.
  void pull(std::int16_t* out, std::size_t frames);

  // Any thread.
  std::uint64_t underruns() const { return underruns_.load(std::memory_order_relaxed); }
  std::uint64_t dropped_frames() const { return dropped_.load(std::memory_order_relaxed); }
  std::size_t fill_frames() const;
  double correction() const { return correction_.load(std::memory_order_relaxed); }

 private:
  explicit DeviceStream(Settings settings);
  void push(const std::vector<float>& resampled);
  void steer(std::size_t fill, std::size_t produced);

  Settings settings_;

  // Machine thread only.
  ::audio::FillControl fill_;
  ::audio::Resampler resampler_;
  std::vector<float> resampled_;

  // Shared, under mutex_.
  mutable std::mutex mutex_;
  std::vector<std::int16_t> ring_;
  std::size_t head_ = 0;  // oldest sample
  std::size_t size_ = 0;
  bool started_ = false;

  std::atomic<std::uint64_t> underruns_{0};
  std::atomic<std::uint64_t> dropped_{0};
  std::atomic<double> correction_{0.0};
};

}  // namespace host::audio
