#include "host/audio/wav_writer.h"

#include <sndfile.h>

#include "host/audio/pcm.h"

namespace host::audio {

namespace {
constexpr int kMaxRateHz = 384000;
constexpr int kMinRateHz = 1000;
}  // namespace

std::unique_ptr<WavWriter> WavWriter::create(const std::filesystem::path& path, int rate_hz,
                                             double volume, std::string& error) {
  if (rate_hz < kMinRateHz || rate_hz > kMaxRateHz) {
    error = "WAV rate " + std::to_string(rate_hz) + " Hz is outside " + std::to_string(kMinRateHz) +
            "-" + std::to_string(kMaxRateHz) + " Hz";
    return nullptr;
  }
  std::unique_ptr<WavWriter> w(new WavWriter);
  w->volume_ = volume;
  if (rate_hz != kNativeRateHz) {
    w->resampler_ = Resampler::fixed(kNativeRateHz, rate_hz, error);
    if (!w->resampler_) return nullptr;
  }
  SF_INFO info{};
  info.samplerate = rate_hz;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  w->file_ = sf_open(path.c_str(), SFM_WRITE, &info);
  if (w->file_ == nullptr) {
    error = "cannot write " + path.string() + ": " + sf_strerror(nullptr);
    return nullptr;
  }
  return w;
}

WavWriter::~WavWriter() {
  finish();
}

void WavWriter::chip_samples(const std::int16_t* native, std::size_t count) {
  if (file_ == nullptr) return;
  if (!resampler_) {
    write(native, count);
    return;
  }
  resampled_.clear();
  resampler_.process(native, count, resampled_);
  write(resampled_);
}

std::string WavWriter::finish() {
  if (file_ == nullptr) return error_;
  resampled_.clear();
  resampler_.drain(resampled_);
  write(resampled_);
  if (sf_close(file_) != 0 && error_.empty()) error_ = "cannot complete the WAV file";
  file_ = nullptr;
  return error_;
}

void WavWriter::write(const std::vector<float>& resampled) {
  pcm_.resize(resampled.size());
  for (std::size_t i = 0; i < resampled.size(); ++i) {
    pcm_[i] = float_to_pcm16(resampled[i], volume_);
  }
  write_pcm();
}

void WavWriter::write(const std::int16_t* samples, std::size_t count) {
  pcm_.resize(count);
  for (std::size_t i = 0; i < count; ++i) pcm_[i] = scale_pcm16(samples[i], volume_);
  write_pcm();
}

void WavWriter::write_pcm() {
  const sf_count_t n = static_cast<sf_count_t>(pcm_.size());
  if (n == 0) return;
  if (sf_write_short(file_, pcm_.data(), n) != n && error_.empty()) {
    error_ = std::string("cannot write the WAV file: ") + sf_strerror(file_);
  }
  frames_written_ += pcm_.size();
}

}  // namespace host::audio
