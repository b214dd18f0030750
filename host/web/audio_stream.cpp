/*
 * Carries the chip's samples from the machine's thread to the audio consumer without a lock. Each
 * batch is interpolated, scaled by the volume and written to the ring, and the fill that results
 * sets the interpolation ratio for the next batch. The two sides share only the ring and its
 * atomic header: one advances the written count, the other the read count. Samples are dropped
 * until the consumer has called open, and pulls give silence until the ring has first reached its
 * target fill.
 */
#include "host/web/audio_stream.h"

#include <algorithm>

#include "audio/pcm.h"

namespace host::web {

namespace {

// Catmull-Rom through x1 (t = 0) and x2 (t = 1).
float cubic(float x0, float x1, float x2, float x3, float t) {
  // The slope at x1 is half the difference of its neighbours, so adjoining segments meet without a
  // kink.
  const float c1 = 0.5f * (x2 - x0);
  const float c2 = x0 - 2.5f * x1 + 2.0f * x2 - 0.5f * x3;
  const float c3 = 0.5f * (x3 - x0) + 1.5f * (x1 - x2);
  return ((c3 * t + c2) * t + c1) * t + x1;
}

}  // namespace

void SteeredResampler::process(const std::int16_t* in, std::size_t count, std::vector<float>& out) {
  for (std::size_t i = 0; i < count; ++i) history_.push_back(static_cast<float>(in[i]) / 32768.0f);
  // Each output needs the sample before its position and the two after it.
  while (static_cast<std::size_t>(pos_) + 2 < history_.size()) {
    const auto i = static_cast<std::size_t>(pos_);
    const auto t = static_cast<float>(pos_ - static_cast<double>(i));
    out.push_back(t == 0.0f
                      ? history_[i]
                      : cubic(history_[i - 1], history_[i], history_[i + 1], history_[i + 2], t));
    pos_ += step_;
  }
  // Keeps one sample before pos_, which the next call reads as history_[i - 1]. A first call with
  // 3 samples makes 1 output and leaves pos_ at 2; one entry is erased and pos_ returns to 1.
  const std::size_t keep_from = static_cast<std::size_t>(pos_) - 1;
  history_.erase(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(keep_from));
  pos_ -= static_cast<double>(keep_from);
}

// The clamp needs twice the target to fit in kRingFrames, so the target may be at most 8192
// frames, about 164 ms.
AudioStream::AudioStream(Settings settings)
    : settings_(settings),
      fill_(::audio::frames_for_ms(settings.target_ms, kRateHz)),
      capacity_frames_(std::clamp(::audio::frames_for_ms(settings.capacity_ms, kRateHz),
                                  2 * fill_.target_frames(), kRingFrames)) {}

void AudioStream::chip_samples(const std::int16_t* native, std::size_t count) {
  if (header_->open.load(std::memory_order_acquire) == 0) return;
  resampled_.clear();
  resampler_.process(native, count, resampled_);
  push(resampled_);
}

void AudioStream::push(const std::vector<float>& resampled) {
  std::uint32_t written = header_->written.load(std::memory_order_relaxed);
  const std::uint32_t read = header_->read.load(std::memory_order_acquire);
  // Unsigned subtraction stays right when the counters wrap: written 5 and read 4294967291 give
  // 10.
  std::size_t fill = written - read;
  std::uint32_t dropped = 0;
  for (float sample : resampled) {
    // When full, the newest samples are lost; the unread ones stay, as only the consumer moves
    // read.
    if (fill >= capacity_frames_) {
      ++dropped;
      continue;
    }
    samples_[written % kRingFrames] = ::audio::float_to_pcm16(sample, settings_.volume);
    ++written;
    ++fill;
  }
  // Stored after the samples, with release, so a consumer that sees the new count also sees their
  // values.
  header_->written.store(written, std::memory_order_release);
  if (dropped > 0) header_->dropped.fetch_add(dropped, std::memory_order_relaxed);
  if (fill >= fill_.target_frames()) header_->started.store(1, std::memory_order_release);
  if (header_->started.load(std::memory_order_relaxed) != 0) steer(fill, resampled.size());
}

void AudioStream::steer(std::size_t fill, std::size_t produced) {
  if (produced == 0) return;
  const double c = fill_.steer(fill);
  correction_.store(c, std::memory_order_relaxed);
  resampler_.set_correction(c);
}

void AudioStream::open() {
  header_->open.store(1, std::memory_order_release);
}

void AudioStream::pull(std::int16_t* out, std::size_t frames) {
  std::size_t n = 0;
  const bool started = header_->started.load(std::memory_order_acquire) != 0;
  if (started) {
    const std::uint32_t written = header_->written.load(std::memory_order_acquire);
    const std::uint32_t read = header_->read.load(std::memory_order_relaxed);
    n = std::min<std::size_t>(frames, written - read);
    for (std::size_t i = 0; i < n; ++i) out[i] = samples_[(read + i) % kRingFrames];
    // Releasing read only after the copy keeps the writer from reusing slots still being read.
    header_->read.store(read + static_cast<std::uint32_t>(n), std::memory_order_release);
  }
  std::fill(out + n, out + frames, std::int16_t{0});
  // Silence before the start is not an underrun.
  if (started && n < frames) header_->underruns.fetch_add(1, std::memory_order_relaxed);
  header_->played.fetch_add(static_cast<std::uint32_t>(frames), std::memory_order_relaxed);
  const auto loud = std::count_if(out, out + n, [](std::int16_t s) { return s != 0; });
  header_->with_sound.fetch_add(static_cast<std::uint32_t>(loud), std::memory_order_relaxed);
}

std::uint64_t AudioStream::underruns() const {
  return header_->underruns.load(std::memory_order_relaxed);
}

std::uint64_t AudioStream::dropped_frames() const {
  return header_->dropped.load(std::memory_order_relaxed);
}

std::size_t AudioStream::fill_frames() const {
  return header_->written.load(std::memory_order_acquire) -
         header_->read.load(std::memory_order_acquire);
}

}  // namespace host::web
