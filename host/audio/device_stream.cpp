/*
 * Turns the chip's samples into a ring of 16-bit device samples and holds its fill near a target.
 * Each hand-over is resampled, pushed into the ring under the mutex and then, once playback has
 * started, used to steer the ratio for the samples that follow. The device's thread meets this
 * work at the ring, so resampling and steering run without the lock it may wait for.
 */
#include "host/audio/device_stream.h"

#include <algorithm>

#include "fm/chip.h"
#include "host/audio/pcm.h"

namespace host::audio {

namespace {

constexpr double kFillSmoothing = 0.02;  // per hand-over (about 10 ms): a time constant of 0.5 s
constexpr double kGain = 0.002;          // correction per relative fill error: full at 50 %

std::size_t frames_for_ms(int ms) {
  // At least 1 ms, so the target is 48 frames or more and steer() can divide by it.
  return static_cast<std::size_t>(std::max(ms, 1)) * DeviceStream::kRateHz / 1000;
}

}  // namespace

// The ring holds at least twice the target, whatever the settings say, so the target can be
// reached: 40 and 250 ms give 1920 of 12000 frames.
DeviceStream::DeviceStream(Settings settings)
    : settings_(settings),
      target_frames_(frames_for_ms(settings.target_ms)),
      average_fill_(static_cast<double>(target_frames_)),
      ring_(std::max(frames_for_ms(settings.capacity_ms), 2 * target_frames_)) {}

std::unique_ptr<DeviceStream> DeviceStream::create(Settings settings, std::string& error) {
  std::unique_ptr<DeviceStream> s(new DeviceStream(settings));
  s->resampler_ = Resampler::variable(fm::Chip::kRateHz, kRateHz, kMaxCorrection, error);
  if (!s->resampler_) return nullptr;
  return s;
}

void DeviceStream::chip_samples(const std::int16_t* native, std::size_t count) {
  resampled_.clear();
  resampler_.process(native, count, resampled_);
  push(resampled_);
}

void DeviceStream::push(const std::vector<float>& resampled) {
  std::size_t fill = 0;
  bool started = false;
  {
    std::lock_guard lock(mutex_);
    const std::size_t capacity = ring_.size();
    for (float sample : resampled) {
      if (size_ == capacity) {
        head_ = (head_ + 1) % capacity;
        --size_;
        dropped_.fetch_add(1, std::memory_order_relaxed);
      }
      ring_[(head_ + size_) % capacity] = float_to_pcm16(sample, settings_.volume);
      ++size_;
    }
    if (size_ >= target_frames_) started_ = true;
    fill = size_;
    started = started_;
  }
  if (started) steer(fill, resampled.size());
}

// Proportional steering on the smoothed fill level.
void DeviceStream::steer(std::size_t fill, std::size_t produced) {
  average_fill_ += (static_cast<double>(fill) - average_fill_) * kFillSmoothing;
  const double error =
      (average_fill_ - static_cast<double>(target_frames_)) / static_cast<double>(target_frames_);
  // A smoothed fill of 2880 against a target of 1920 is an error of 0.5, so c is -0.001, the
  // limit.
  const double c = std::clamp(-error * kGain, -kMaxCorrection, kMaxCorrection);
  correction_.store(c, std::memory_order_relaxed);
  // A slew length of 0 would make libsoxr change the ratio at once.
  resampler_.set_correction(c, std::max<std::size_t>(produced, 1));
}

void DeviceStream::pull(std::int16_t* out, std::size_t frames) {
  std::size_t n = 0;
  bool started = false;
  {
    std::lock_guard lock(mutex_);
    started = started_;
    // Before the start n stays 0: the pull is all silence and counts no underrun.
    if (started_) {
      const std::size_t capacity = ring_.size();
      n = std::min(frames, size_);
      for (std::size_t i = 0; i < n; ++i) out[i] = ring_[(head_ + i) % capacity];
      head_ = (head_ + n) % capacity;
      size_ -= n;
    }
  }
  std::fill(out + n, out + frames, std::int16_t{0});
  if (started && n < frames) underruns_.fetch_add(1, std::memory_order_relaxed);
}

std::size_t DeviceStream::fill_frames() const {
  std::lock_guard lock(mutex_);
  return size_;
}

}  // namespace host::audio
