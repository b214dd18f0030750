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
// put in place by finish(). A target that cannot seek (a pipe, a FIFO) is streamed as the samples
// come, with a header whose sizes say "unknown length" (wav_header.h); the memory held stays
// bounded however long the run.
//
// A plain WAV holds at most 4 GiB. A run that may pass that (`most_seconds` at the rate) is
// written as libsndfile's RF64 with automatic downgrade: a WAV with a JUNK chunk that reserves the
// room for RF64's 64-bit sizes, turned into RF64 by finish() only if it did pass the limit. A run
// without such a bound that reaches the limit fails rather than write sizes that wrap.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "host/audio/pcm.h"
#include "host/audio/resampler.h"
#include "host/audio/sample_pipe.h"
#include "host/shell/output_file.h"

struct sf_private_tag;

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
  const ClipCount& clips() const { return clips_; }

  // The samples written; complete once finish() has returned.
  std::uint64_t frames_written() const { return frames_written_; }

 private:
  WavWriter() = default;
  // Everything below runs on the pipe's thread while it runs, on the caller's after.
  void take(const std::int16_t* native, std::size_t count);
  void write(const std::vector<float>& resampled);
  void write_native(const std::int16_t* samples, std::size_t count);
  void write_pcm(const std::int16_t* samples, std::size_t count);
  void write_samples(const std::int16_t* samples, std::size_t count);

  // libsndfile's file operations over the output (see wav_writer.cpp).
  struct Io;
  friend struct Io;

  std::unique_ptr<shell::OutputFile> out_;
  bool streamed_ = false;             // the target cannot seek: written here, without libsndfile
  bool rf64_ = false;                 // may pass the WAV limit: RF64 with automatic downgrade
  std::vector<unsigned char> bytes_;  // streamed only: the samples as the file holds them
  sf_private_tag* file_ = nullptr;    // not streamed
  Resampler resampler_;               // empty at the native rate
  double volume_ = 1.0;
  bool plain_ = false;  // Pipeline::plain
  std::vector<float> resampled_;
  std::vector<std::int16_t> pcm_;
  std::uint64_t frames_written_ = 0;
  ClipCount clips_;
  std::string error_;  // the first write error
  std::function<void()> failure_hook_;
  bool failure_told_ = false;
  bool done_ = false;
  std::unique_ptr<SamplePipe> pipe_;  // null on the same thread; last: it goes first
};

}  // namespace host::audio
