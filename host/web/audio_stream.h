// The stream between the machine and the page's audio worklet. The AudioContext runs at the
// chip's own rate, 49716 Hz, and the browser resamples to the device; the machine's thread
// hands over the chip's samples (chip_samples), which pass a steerable interpolator at the
// volume into a ring in the module's shared memory, and the worklet on the browser's audio
// thread takes them out. The ring's header is eight 32-bit words that both sides reach with
// atomic operations, so neither waits for the other:
//
//   word 0  written     samples ever written (the machine's thread stores it)
//   word 1  read        samples ever read (the worklet stores it)
//   word 2  started     1 once the ring has first held its target fill
//   word 3  underruns   pulls that found less than they wanted, once started
//   word 4  open        1 from the worklet's first pull: until then the samples go nowhere
//   word 5  played      samples the worklet has played, silence included, modulo 2^32
//   word 6  with sound  of those, the ones that were not 0
//   word 7  dropped     samples the ring could not hold, modulo 2^32 (the machine's thread)
//
// The samples follow as 16-bit values, sample n at n mod kRingFrames.
//
// As the window's DeviceStream: a fill target of 40 ms that the fill level, smoothed over
// about half a second, steers the ratio towards by at most 0.1 % either way (the same
// audio/fill_control.h); playback starts
// at the target; a short pull plays silence for the rest and counts one underrun. A worklet
// that stops draining (a suspended context) makes the stream drop what it cannot hold beyond
// its capacity of 250 ms.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/fill_control.h"
#include "driver/driver.h"
#include "fm/chip.h"

namespace host::web {

// A mono interpolator (four-point cubic) whose output rate is the input's × (1 + correction):
// at a correction of 0 every output sample is an input sample, two samples later.
class SteeredResampler {
 public:
  void set_correction(double correction) { step_ = 1.0 / (1.0 + correction); }
  // Appends to `out` the output due for `count` more input samples (full scale 1.0).
  void process(const std::int16_t* in, std::size_t count, std::vector<float>& out);

 private:
  std::vector<float> history_ = std::vector<float>(1, 0.0f);  // from the sample before pos_
  double pos_ = 1.0;  // where the next output falls, in history_'s samples
  double step_ = 1.0;
};

class AudioStream final : public driver::Output {
 public:
  static constexpr int kRateHz = fm::Chip::kRateHz;
  static constexpr double kMaxCorrection = ::audio::FillControl::kMaxCorrection;
  static constexpr std::size_t kRingFrames = 16384;  // a power of two above the capacity

  struct Settings {
    double volume = 1.0;
    int target_ms = 40;
    int capacity_ms = 250;
  };

  explicit AudioStream(Settings settings);

  // Machine thread.
  void chip_samples(const std::int16_t* native, std::size_t count) override;

  // The consumer's side, as the worklet does it: marks the ring open, then takes `frames`
  // samples into `out`.
  void open();
  void pull(std::int16_t* out, std::size_t frames);

  // The ring's header, for the worklet (the samples follow it).
  const void* ring() const { return header_; }
  std::uint64_t underruns() const;
  std::uint64_t dropped_frames() const;
  std::size_t fill_frames() const;
  double correction() const { return correction_.load(std::memory_order_relaxed); }

 private:
  struct Header {
    std::atomic<std::uint32_t> written{0};
    std::atomic<std::uint32_t> read{0};
    std::atomic<std::uint32_t> started{0};
    std::atomic<std::uint32_t> underruns{0};
    std::atomic<std::uint32_t> open{0};
    std::atomic<std::uint32_t> played{0};
    std::atomic<std::uint32_t> with_sound{0};
    std::atomic<std::uint32_t> dropped{0};
  };
  struct Ring {
    Header header;
    std::int16_t samples[kRingFrames];
  };

  void push(const std::vector<float>& resampled);
  void steer(std::size_t fill, std::size_t produced);

  Settings settings_;
  ::audio::FillControl fill_;  // machine thread only
  std::size_t capacity_frames_;
  std::unique_ptr<Ring> storage_ = std::make_unique<Ring>();
  Header* header_ = &storage_->header;
  std::int16_t* samples_ = storage_->samples;

  // Machine thread only.
  SteeredResampler resampler_;
  std::vector<float> resampled_;

  std::atomic<double> correction_{0.0};
};

}  // namespace host::web
