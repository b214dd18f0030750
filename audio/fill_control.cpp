#include "audio/fill_control.h"

#include <algorithm>

namespace audio {

namespace {

constexpr double kFillSmoothing = 0.02;  // per hand-over (about 10 ms): a time constant of 0.5 s
constexpr double kGain = 0.002;          // correction per relative fill error: full at 50 %

}  // namespace

std::size_t frames_for_ms(int ms, int rate_hz) {
  return static_cast<std::size_t>(std::max(ms, 1)) * static_cast<std::size_t>(rate_hz) / 1000;
}

FillControl::FillControl(std::size_t target_frames)
    : target_frames_(target_frames), average_fill_(static_cast<double>(target_frames)) {}

// Proportional steering on the smoothed fill level.
double FillControl::steer(std::size_t fill) {
  average_fill_ += (static_cast<double>(fill) - average_fill_) * kFillSmoothing;
  const double error =
      (average_fill_ - static_cast<double>(target_frames_)) / static_cast<double>(target_frames_);
  return std::clamp(-error * kGain, -kMaxCorrection, kMaxCorrection);
}

}  // namespace audio
