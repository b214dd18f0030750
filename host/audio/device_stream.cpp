/*
 * Resamples chip blocks into a 16-bit ring that a second thread empties. Each chip_samples call
 * converts and stores under the lock, then, once playback has started, turns the fill level into
 * the ratio for later blocks. The resampler and fill control have no lock, so they belong to the
 * producing thread alone.
 */
#include "host/audio/device_stream.h"

#include <algorithm>

#include "audio/pcm.h"
#include "fm/chip.h"

namespace host::audio {

// fill_ is declared before ring_, so its target is ready here. A target of 200 ms with a capacity
// of 250 ms gives a ring of 400 ms.
DeviceStream::DeviceStream(Settings settings)
    : settings_(settings),
      fill_(::audio::frames_for_ms(settings.target_ms, kRateHz)),
      ring_(std::max(::audio::frames_for_ms(settings.capacity_ms, kRateHz),
                     2 * fill_.target_frames())) {}

std::unique_ptr<DeviceStream> DeviceStream::create(Settings settings, std::string& error) {
  std::unique_ptr<DeviceStream> s(new DeviceStream(settings));
  s->resampler_ = ::audio::Resampler::variable(fm::Chip::kRateHz, kRateHz, kMaxCorrection, error);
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
      // With capacity 4, head_ 1 and a full ring, head_ moves to 2 and the new sample lands in
      // slot (2 + 3) % 4 = 1, the one just freed.
      if (size_ == capacity) {
        head_ = (head_ + 1) % capacity;
        --size_;
        dropped_.fetch_add(1, std::memory_order_relaxed);
      }
      ring_[(head_ + size_) % capacity] = ::audio::float_to_pcm16(sample, settings_.volume);
      ++size_;
    }
    // Never reset, so running dry later does not bring back the wait for the target.
    if (size_ >= fill_.target_frames()) started_ = true;
    fill = size_;
    started = started_;
  }
  if (started) steer(fill, resampled.size());
}

void DeviceStream::steer(std::size_t fill, std::size_t produced) {
  const double c = fill_.steer(fill);
  correction_.store(c, std::memory_order_relaxed);
  resampler_.set_correction(c, std::max<std::size_t>(produced, 1));
}

void DeviceStream::pull(std::int16_t* out, std::size_t frames) {
  std::size_t n = 0;
  bool started = false;
  {
    std::lock_guard lock(mutex_);
    started = started_;
    if (started_) {
      const std::size_t capacity = ring_.size();
      n = std::min(frames, size_);
      for (std::size_t i = 0; i < n; ++i) out[i] = ring_[(head_ + i) % capacity];
      head_ = (head_ + n) % capacity;
      size_ -= n;
    }
  }
  // Before the start n is 0: the whole request is silence and no underrun is counted.
  std::fill(out + n, out + frames, std::int16_t{0});
  if (started && n < frames) underruns_.fetch_add(1, std::memory_order_relaxed);
}

std::size_t DeviceStream::fill_frames() const {
  std::lock_guard lock(mutex_);
  return size_;
}

}  // namespace host::audio
