#include "host/audio/wav_writer.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "fm/chip.h"
#include "host/audio/pcm.h"

namespace host::audio {

namespace {
constexpr int kMaxRateHz = 384000;
constexpr int kMinRateHz = 1000;
}  // namespace

// libsndfile writes through these: to the output's descriptor, or into memory when the target
// cannot seek. A failed write is kept as the writer's first error, in the output's words.
struct WavWriter::Io {
  static WavWriter& of(void* user) { return *static_cast<WavWriter*>(user); }

  static sf_count_t length(void* user) {
    WavWriter& w = of(user);
    if (w.in_memory_) return static_cast<sf_count_t>(w.bytes_.size());
    struct stat st {};
    return fstat(w.out_->fd(), &st) == 0 ? st.st_size : -1;
  }

  static sf_count_t seek(sf_count_t offset, int whence, void* user) {
    WavWriter& w = of(user);
    if (!w.in_memory_) return lseek(w.out_->fd(), offset, whence);
    std::int64_t base = 0;
    if (whence == SEEK_CUR) base = w.position_;
    if (whence == SEEK_END) base = static_cast<std::int64_t>(w.bytes_.size());
    if (base + offset < 0) return -1;
    w.position_ = base + offset;
    return w.position_;
  }

  static sf_count_t read(void* ptr, sf_count_t count, void* user) {
    WavWriter& w = of(user);
    if (!w.in_memory_) return ::read(w.out_->fd(), ptr, static_cast<std::size_t>(count));
    const auto size = static_cast<std::int64_t>(w.bytes_.size());
    const std::int64_t n = std::clamp<std::int64_t>(size - w.position_, 0, count);
    if (n > 0) std::memcpy(ptr, w.bytes_.data() + w.position_, static_cast<std::size_t>(n));
    w.position_ += n;
    return n;
  }

  static sf_count_t write(const void* ptr, sf_count_t count, void* user) {
    WavWriter& w = of(user);
    if (!w.error_.empty()) return 0;
    if (!w.in_memory_) {
      return w.out_->write(ptr, static_cast<std::size_t>(count), w.error_) ? count : 0;
    }
    const auto end = static_cast<std::size_t>(w.position_ + count);
    if (w.bytes_.size() < end) w.bytes_.resize(end);
    std::memcpy(w.bytes_.data() + w.position_, ptr, static_cast<std::size_t>(count));
    w.position_ += count;
    return count;
  }

  static sf_count_t tell(void* user) {
    WavWriter& w = of(user);
    return w.in_memory_ ? w.position_ : lseek(w.out_->fd(), 0, SEEK_CUR);
  }
};

std::unique_ptr<WavWriter> WavWriter::create(const std::filesystem::path& path, int rate_hz,
                                             double volume, std::string& error, Pipeline pipeline) {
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
  w->in_memory_ = w->out_->direct() && lseek(w->out_->fd(), 0, SEEK_CUR) < 0;
  SF_INFO info{};
  info.samplerate = rate_hz;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SF_VIRTUAL_IO io{&Io::length, &Io::seek, &Io::read, &Io::write, &Io::tell};
  w->file_ = sf_open_virtual(&io, SFM_WRITE, &info, w.get());
  if (w->file_ == nullptr) {
    error = !w->error_.empty() ? w->error_
                               : path.string() + ": cannot be written: " + sf_strerror(nullptr);
    return nullptr;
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
  // Closing writes the header's final lengths.
  const int closed = sf_close(file_);
  file_ = nullptr;
  if (closed != 0 && error_.empty()) {
    error_ = out_->target().string() + ": cannot be completed: " + sf_error_number(closed);
  }
  if (error_.empty() && in_memory_) out_->write(bytes_.data(), bytes_.size(), error_);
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
  const auto n = static_cast<sf_count_t>(count);
  if (n == 0 || !error_.empty()) return;
  if (sf_write_short(file_, samples, n) != n && error_.empty()) {
    error_ = out_->target().string() + ": cannot be written: " + sf_strerror(file_);
  }
  frames_written_ += count;
}

}  // namespace host::audio
