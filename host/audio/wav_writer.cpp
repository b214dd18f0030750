#include "host/audio/wav_writer.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fm/chip.h"
#include "host/audio/pcm.h"
#include "host/audio/wav_header.h"

namespace host::audio {

namespace {
constexpr int kMaxRateHz = 384000;
constexpr int kMinRateHz = 1000;
}  // namespace

// libsndfile writes through these, to the output's descriptor. A failed write is kept as the
// writer's first error, in the output's words.
struct WavWriter::Io {
  static WavWriter& of(void* user) { return *static_cast<WavWriter*>(user); }

  static sf_count_t length(void* user) {
    struct stat st {};
    return fstat(of(user).out_->fd(), &st) == 0 ? st.st_size : -1;
  }

  static sf_count_t seek(sf_count_t offset, int whence, void* user) {
    return lseek(of(user).out_->fd(), offset, whence);
  }

  static sf_count_t read(void* ptr, sf_count_t count, void* user) {
    return ::read(of(user).out_->fd(), ptr, static_cast<std::size_t>(count));
  }

  static sf_count_t write(const void* ptr, sf_count_t count, void* user) {
    WavWriter& w = of(user);
    if (!w.error_.empty()) return 0;
    return w.out_->write(ptr, static_cast<std::size_t>(count), w.error_) ? count : 0;
  }

  static sf_count_t tell(void* user) { return lseek(of(user).out_->fd(), 0, SEEK_CUR); }
};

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
  if (rate_hz != fm::Chip::kRateHz) {
    w->resampler_ = Resampler::fixed(fm::Chip::kRateHz, rate_hz, error);
    if (!w->resampler_) return nullptr;
  }
  w->out_ = shell::OutputFile::open(path, error);
  if (!w->out_) return nullptr;
  w->streamed_ = w->out_->direct() && lseek(w->out_->fd(), 0, SEEK_CUR) < 0;
  if (w->streamed_) {
    const auto header = wav_header(rate_hz, std::nullopt);
    if (!w->out_->write(header.data(), header.size(), error)) return nullptr;
  } else {
    // The most bytes the run can give: its length at the rate, with a second to spare for the
    // resampler's and the driver's last blocks.
    w->rf64_ = most_seconds &&
               (*most_seconds + 1.0) * rate_hz * 2.0 > static_cast<double>(kWavMostDataBytes);
    SF_INFO info{};
    info.samplerate = rate_hz;
    info.channels = 1;
    info.format = (w->rf64_ ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
    SF_VIRTUAL_IO io{&Io::length, &Io::seek, &Io::read, &Io::write, &Io::tell};
    w->file_ = sf_open_virtual(&io, SFM_WRITE, &info, w.get());
    if (w->file_ == nullptr || !w->error_.empty()) {
      error = !w->error_.empty() ? w->error_
                                 : path.string() + ": cannot be written: " + sf_strerror(nullptr);
      return nullptr;
    }
    if (w->rf64_) sf_command(w->file_, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
  }
  w->plain_ = pipeline == Pipeline::plain;
  if (!w->plain_) {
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
  if (pipe_) pipe_->close();  // the thread has taken everything and ended
  resampled_.clear();
  resampler_.drain(resampled_);
  write(resampled_);
  done_ = true;
  // Closing writes the header's final lengths (a stream's say "unknown" from the start).
  if (file_ != nullptr) {
    const int closed = sf_close(file_);
    file_ = nullptr;
    if (closed != 0 && error_.empty()) {
      error_ = out_->target().string() + ": cannot be completed: " + sf_error_number(closed);
    }
  }
  if (error_.empty()) out_->commit(error_);
  if (!error_.empty()) out_->discard();
  return error_;
}

void WavWriter::abandon() {
  if (done_) return;
  done_ = true;
  if (pipe_) pipe_->drop();
  if (file_ != nullptr) sf_close(file_);
  file_ = nullptr;
  if (out_) out_->discard();
}

void WavWriter::write(const std::vector<float>& resampled) {
  for (float r : resampled) clips_.add(static_cast<double>(r) * 32768.0 * volume_);
  pcm_.resize(resampled.size());
  if (plain_) {
    for (std::size_t i = 0; i < resampled.size(); ++i) {
      pcm_[i] = float_to_pcm16(resampled[i], volume_);
    }
  } else {
    floats_to_pcm16(resampled.data(), resampled.size(), volume_, pcm_.data());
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
    for (std::size_t i = 0; i < count; ++i) pcm_[i] = scale_pcm16(samples[i], volume_);
  } else {
    scaled_pcm16(samples, count, volume_, pcm_.data());
  }
  write_pcm(pcm_.data(), pcm_.size());
}

void WavWriter::write_pcm(const std::int16_t* samples, std::size_t count) {
  if (count == 0 || !error_.empty()) return;
  write_samples(samples, count);
  if (!error_.empty() && failure_hook_ && !failure_told_) {
    failure_told_ = true;
    failure_hook_();
  }
}

void WavWriter::write_samples(const std::int16_t* samples, std::size_t count) {
  if (streamed_) {
    bytes_.resize(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
      const auto v = static_cast<std::uint16_t>(samples[i]);
      bytes_[2 * i] = static_cast<unsigned char>(v);
      bytes_[2 * i + 1] = static_cast<unsigned char>(v >> 8);
    }
    if (out_->write(bytes_.data(), bytes_.size(), error_)) frames_written_ += count;
    return;
  }
  if (!rf64_ && (frames_written_ + count) * 2 > kWavMostDataBytes) {
    error_ = out_->target().string() + ": cannot be written: longer than a WAV file holds (4 GiB)";
    return;
  }
  const auto n = static_cast<sf_count_t>(count);
  if (sf_write_short(file_, samples, n) != n && error_.empty()) {
    error_ = out_->target().string() + ": cannot be written: " + sf_strerror(file_);
  }
  frames_written_ += count;
}

}  // namespace host::audio
