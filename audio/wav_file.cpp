/*
 * Writes samples either straight to the sink, behind a ready-made header, or through libsndfile,
 * whose file operations come back to the same sink by way of Io. open chooses the path once, by
 * whether the descriptor can seek. Both paths share error_: the first failure stays there and
 * stops later writes. finish or abandon closes the file once, and done_ makes later calls harmless
 * repeats.
 */
#include "audio/wav_file.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include "audio/wav_header.h"

namespace audio {

// libsndfile writes through these, to the sink's descriptor. A failed write is kept as the
// file's first error, in the sink's words.
struct WavFile::Io {
  // `user` is the pointer open gave to sf_open_virtual; the WavFile lives on the heap and cannot
  // be copied, so it stays valid.
  static WavFile& of(void* user) { return *static_cast<WavFile*>(user); }

  static sf_count_t length(void* user) {
    struct stat st {};
    return fstat(of(user).sink_->fd(), &st) == 0 ? st.st_size : -1;
  }

  static sf_count_t seek(sf_count_t offset, int whence, void* user) {
    return lseek(of(user).sink_->fd(), offset, whence);
  }

  static sf_count_t read(void* ptr, sf_count_t count, void* user) {
    return ::read(of(user).sink_->fd(), ptr, static_cast<std::size_t>(count));
  }

  static sf_count_t write(const void* ptr, sf_count_t count, void* user) {
    WavFile& w = of(user);
    // Taking nothing after a failure keeps the first message and leaves the sink alone.
    if (!w.error_.empty()) return 0;
    return w.sink_->write(ptr, static_cast<std::size_t>(count), w.error_) ? count : 0;
  }

  static sf_count_t tell(void* user) { return lseek(of(user).sink_->fd(), 0, SEEK_CUR); }
};

std::unique_ptr<WavFile> WavFile::open(ByteSink& sink, int rate_hz,
                                       std::optional<double> most_seconds, std::string& error) {
  std::unique_ptr<WavFile> w(new WavFile);
  w->sink_ = &sink;
  // Seeking by 0 moves nothing, but fails on a pipe.
  w->streamed_ = lseek(sink.fd(), 0, SEEK_CUR) < 0;
  if (w->streamed_) {
    const auto header = wav_header(rate_hz, std::nullopt);
    if (!sink.write(header.data(), header.size(), error)) return nullptr;
    return w;
  }
  // The most bytes the file can hold: its length at the rate, with a second to spare for a
  // resampler's and a renderer's last blocks.
  w->rf64_ = most_seconds &&
             (*most_seconds + 1.0) * rate_hz * 2.0 > static_cast<double>(kWavMostDataBytes);
  SF_INFO info{};
  info.samplerate = rate_hz;
  info.channels = 1;
  // At 48000 Hz, 96000 bytes a second, a bound above about 44738 seconds selects RF64.
  info.format = (w->rf64_ ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
  SF_VIRTUAL_IO io{&Io::length, &Io::seek, &Io::read, &Io::write, &Io::tell};
  w->file_ = sf_open_virtual(&io, SFM_WRITE, &info, w.get());
  // Opening may already write through Io, so error_ is checked too, and preferred as it names the
  // sink's own failure.
  if (w->file_ == nullptr || !w->error_.empty()) {
    error = !w->error_.empty() ? w->error_
                               : sink.name() + ": cannot be written: " + sf_strerror(nullptr);
    return nullptr;
  }
  if (w->rf64_) sf_command(w->file_, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
  return w;
}

WavFile::~WavFile() {
  abandon();
}

bool WavFile::write(const std::int16_t* samples, std::size_t count) {
  if (done_ || !error_.empty()) return false;
  if (count > 0) write_samples(samples, count);
  return error_.empty();
}

void WavFile::write_samples(const std::int16_t* samples, std::size_t count) {
  if (streamed_) {
    bytes_.resize(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
      // Low byte first whatever the host's order: -2 is 0xFFFE, stored as FE FF.
      const auto v = static_cast<std::uint16_t>(samples[i]);
      bytes_[2 * i] = static_cast<unsigned char>(v);
      bytes_[2 * i + 1] = static_cast<unsigned char>(v >> 8);
    }
    if (sink_->write(bytes_.data(), bytes_.size(), error_)) frames_written_ += count;
    return;
  }
  // The limit is 4294967259 bytes, so 2147483629 frames fit; a block that would pass it is refused
  // whole.
  if (!rf64_ && (frames_written_ + count) * 2 > kWavMostDataBytes) {
    error_ = sink_->name() + ": cannot be written: longer than a WAV file holds (4 GiB)";
    return;
  }
  const auto n = static_cast<sf_count_t>(count);
  // Io::write may have set error_ during this call; its message is kept.
  if (sf_write_short(file_, samples, n) != n && error_.empty()) {
    error_ = sink_->name() + ": cannot be written: " + sf_strerror(file_);
  }
  frames_written_ += count;
}

std::string WavFile::finish() {
  if (done_) return error_;
  done_ = true;
  // Closing writes the header's final lengths (a stream's say "unknown" from the start).
  if (file_ != nullptr) {
    const int closed = sf_close(file_);
    file_ = nullptr;
    // sf_close may write through Io as well, so error_ can be set by now. The handle is gone,
    // hence the message comes from the returned code.
    if (closed != 0 && error_.empty()) {
      error_ = sink_->name() + ": cannot be completed: " + sf_error_number(closed);
    }
  }
  return error_;
}

void WavFile::abandon() {
  if (done_) return;
  done_ = true;
  // The result is dropped: a caller who needs to know of a failed close calls finish first.
  if (file_ != nullptr) sf_close(file_);
  file_ = nullptr;
}

}  // namespace audio
