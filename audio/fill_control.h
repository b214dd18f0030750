// The steering of a stream whose consumer runs on a clock of its own (an audio device, a page's
// audio worklet): after each hand-over the buffer's fill level, smoothed over about half a
// second, sets a correction of the resampling ratio towards a target fill, by at most 0.1 %
// either way, so the two clocks never drift apart. A fuller buffer than the target gives a
// negative correction (fewer output samples per input sample), an emptier one a positive.
#pragma once

#include <cstddef>

namespace audio {

// `ms` milliseconds (at least 1) of frames at `rate_hz`.
std::size_t frames_for_ms(int ms, int rate_hz);

class FillControl {
 public:
  static constexpr double kMaxCorrection = 0.001;

  // The smoothed fill starts at the target.
  explicit FillControl(std::size_t target_frames);

  std::size_t target_frames() const { return target_frames_; }

  // After a hand-over (about 10 ms) that left `fill` frames buffered: the correction, a
  // relative change of the output rate within ±kMaxCorrection.
  double steer(std::size_t fill);

 private:
  std::size_t target_frames_;
  double average_fill_;
};

}  // namespace audio
