/*
 * Turns chip samples into 16-bit PCM and commits the file only when the whole run has been written
 * without error. Samples reach take directly or on the pipe's thread; from there the resampled and
 * the native path both end in write_pcm. The resampler, buffers and clip count have no lock, so
 * finish and abandon end the pipe's thread before they touch the file.
 */
#include "host/audio/wav_writer.h"

#include "audio/pcm.h"
#include "fm/chip.h"

namespace host::audio {

namespace {
constexpr int kMaxRateHz = 384000;
constexpr int kMinRateHz = 1000;
}  // namespace

std::unique_ptr<WavWriter> WavWriter::create(const std::filesystem::path& path, int rate_hz,
                                             double volume, std::string& error, Pipeline pipeline,
                                             std::optional<double> most_seconds) {
  if (rate_hz < kMinRateHz || rate_hz > kMaxRateHz) {
    error = "WAV rate " + std::to_string(rate_hz) + " Hz is outside " + std::to_string(kMinRateHz) +
            "-" + std::to_string(kMaxRateHz) + " Hz";
    return nullptr;
  }
  std::unique_ptr<WavWriter> w(new WavWriter);
  w->volume_ = volume;
  // At the chip's own rate resampler_ stays empty, which is what take tests to choose the native
  // path.
  if (rate_hz != fm::Chip::kRateHz) {
    w->resampler_ = ::audio::Resampler::fixed(fm::Chip::kRateHz, rate_hz, error);
    if (!w->resampler_) return nullptr;
  }
  w->sink_.out = shell::OutputFile::open(path, error);
  if (!w->sink_.out) return nullptr;
  w->file_ = ::audio::WavFile::open(w->sink_, rate_hz, most_seconds, error);
  if (!w->file_) return nullptr;
  w->plain_ = pipeline == Pipeline::plain;
  if (!w->plain_) {
    // The thread keeps this raw pointer; it stays valid because returning the unique_ptr does not
    // move the object. The pipe comes last, so a failure above returns before a thread exists.
    WavWriter* writer = w.get();
    w->pipe_ = std::make_unique<SamplePipe>(
        [writer](const std::int16_t* native, std::size_t count) { writer->take(native, count); });
  }
  return w;
}

WavWriter::~WavWriter() {
  abandon();
}

void WavWriter::chip_samples(const std::int16_t* native, std::size_t count) {
  if (done_) return;
  if (pipe_) {
    pipe_->push(native, count);
  } else {
    take(native, count);
  }
}

void WavWriter::take(const std::int16_t* native, std::size_t count) {
  if (!resampler_) {
    write_native(native, count);
    return;
  }
  resampled_.clear();
  resampler_.process(native, count, resampled_);
  write(resampled_);
}

std::string WavWriter::finish() {
  if (done_) return error_;
  // Must come before the drain: queued samples have to pass through the resampler first, and only
  // one thread may use it.
  if (pipe_) pipe_->close();  // the thread has taken everything and ended
  resampled_.clear();
  resampler_.drain(resampled_);
  write(resampled_);
  done_ = true;
  error_ = file_->finish();
  // Commit only a file whose header was completed; an error from either step leads to the discard
  // below.
  if (error_.empty()) sink_.out->commit(error_);
  if (!error_.empty()) sink_.out->discard();
  return error_;
}

void WavWriter::abandon() {
  // After finish this returns at once, so the destructor does not discard a file already in place.
  if (done_) return;
  done_ = true;
  if (pipe_) pipe_->drop();
  if (file_) file_->abandon();
  if (sink_.out) sink_.out->discard();
}

void WavWriter::write(const std::vector<float>& resampled) {
  // Counted before saturation hides the excess: 0.75 at volume 2 counts as 49152, while the file
  // gets 32767.
  for (float r : resampled) clips_.add(static_cast<double>(r) * 32768.0 * volume_);
  pcm_.resize(resampled.size());
  if (plain_) {
    for (std::size_t i = 0; i < resampled.size(); ++i) {
      pcm_[i] = ::audio::float_to_pcm16(resampled[i], volume_);
    }
  } else {
    ::audio::floats_to_pcm16(resampled.data(), resampled.size(), volume_, pcm_.data());
  }
  write_pcm(pcm_.data(), pcm_.size());
}

// At volume 1 the chip's samples go to the file as they are.
void WavWriter::write_native(const std::int16_t* samples, std::size_t count) {
  if (volume_ == 1.0 && !plain_) {
    write_pcm(samples, count);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) clips_.add(static_cast<double>(samples[i]) * volume_);
  pcm_.resize(count);
  if (plain_) {
    for (std::size_t i = 0; i < count; ++i) pcm_[i] = ::audio::scale_pcm16(samples[i], volume_);
  } else {
    ::audio::scaled_pcm16(samples, count, volume_, pcm_.data());
  }
  write_pcm(pcm_.data(), pcm_.size());
}

void WavWriter::write_pcm(const std::int16_t* samples, std::size_t count) {
  if (count == 0 || !file_->error().empty()) return;
  // The write comes first in the condition, so it happens with or without a hook. The hook may run
  // on the pipe's thread, so it must not call finish or abandon, which join that thread.
  if (!file_->write(samples, count) && failure_hook_ && !failure_told_) {
    failure_told_ = true;
    failure_hook_();
  }
}

}  // namespace host::audio
