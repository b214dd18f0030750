// The sound of a headless run as a WAV file: 16-bit PCM, mono, at `rate_hz`. The chip's samples
// are resampled from 49716 Hz with libsoxr, unless the file's rate is 49716 itself, in which
// case they are written as the chip made them. The volume factor is applied on the way, with
// saturation at the 16-bit limits; a volume that is not a finite number gives silence.
//
// The resampling, converting and writing run on a thread of their own (SamplePipe), fed in
// blocks, and convert whole buffers at a time. Pipeline::plain does it all on the caller's
// thread, sample by sample through the math library: the yardstick that tests and benchmarks
// hold the threaded path to, byte for byte.
//
// The file is complete or untouched (shell::OutputFile): it is written beside the target and
// put in place by finish(). The file itself is the audio library's (audio/wav_file.h): a target
// that cannot seek is streamed with a header of unknown length; a run that may pass 4 GiB
// (`most_seconds` at the rate) is written as RF64 with automatic downgrade.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/pcm.h"
#include "audio/resampler.h"
#include "audio/wav_file.h"
#include "driver/driver.h"
#include "host/audio/sample_pipe.h"
#include "shell/output_file.h"

namespace host::audio {

class WavWriter final : public driver::Output {
 public:
  enum class Pipeline { second_thread, plain };

  // Prepares the file; null with `error` set on failure or a bad rate.
  // `most_seconds`: the longest the run may last, when known.
  static std::unique_ptr<WavWriter> create(const std::filesystem::path& path, int rate_hz,
                                           double volume, std::string& error,
                                           Pipeline pipeline = Pipeline::second_thread,
                                           std::optional<double> most_seconds = std::nullopt);
  ~WavWriter() override;  // abandons the file unless finished

  void chip_samples(const std::int16_t* native, std::size_t count) override;

  // Writes what the resampler still holds, completes the header and puts the file in place.
  // Returns what went wrong (the target is then untouched), or an empty string. Later samples
  // are ignored; later calls change nothing.
  std::string finish();
  // Drops the file: the target stays as it was. Later samples are ignored.
  void abandon();

  // Calls `hook` once, on the thread that writes, when a write fails (a full disk, a reader
  // gone): the run need not go on. Set it before the first samples.
  void on_failure(std::function<void()> hook) { failure_hook_ = std::move(hook); }

  // The samples the volume drove past the 16-bit range, and the peak; complete once finish()
  // has returned.
  const ::audio::ClipCount& clips() const { return clips_; }

  // The samples written; complete once finish() has returned.
  std::uint64_t frames_written() const { return file_ ? file_->frames_written() : 0; }

 private:
  WavWriter() = default;
  // Everything below runs on the pipe's thread while it runs, on the caller's after.
  void take(const std::int16_t* native, std::size_t count);
  void write(const std::vector<float>& resampled);
  void write_native(const std::int16_t* samples, std::size_t count);
  void write_pcm(const std::int16_t* samples, std::size_t count);

  // The output file as the WAV file's sink.
  struct Sink final : ::audio::ByteSink {
    bool write(const void* data, std::size_t size, std::string& error) override {
      return out->write(data, size, error);
    }
    int fd() const override { return out->fd(); }
    std::string name() const override { return out->target().string(); }
    std::unique_ptr<shell::OutputFile> out;
  };

  Sink sink_;
  std::unique_ptr<::audio::WavFile> file_;
  ::audio::Resampler resampler_;  // empty at the native rate
  double volume_ = 1.0;
  bool plain_ = false;  // Pipeline::plain
  std::vector<float> resampled_;
  std::vector<std::int16_t> pcm_;
  ::audio::ClipCount clips_;
  std::string error_;  // what finish() returns
  std::function<void()> failure_hook_;
  bool failure_told_ = false;
  bool done_ = false;
  std::unique_ptr<SamplePipe> pipe_;  // null on the same thread; last: it goes first
};

}  // namespace host::audio
