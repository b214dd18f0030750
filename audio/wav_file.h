// A 16-bit mono PCM WAV file written as its samples come, to a byte sink (a file descriptor
// and the writes to it). A sink that cannot seek (a pipe, a FIFO) is streamed: a header whose
// sizes say "unknown length" (wav_header.h), then the samples as they come, so the memory held
// stays bounded however long the file. Any other goes through libsndfile, which completes the
// header's sizes when the file is finished.
//
// A plain WAV holds at most 4 GiB. A file that may pass that (`most_seconds` at the rate) is
// written as libsndfile's RF64 with automatic downgrade: a WAV with a JUNK chunk that reserves the
// room for RF64's 64-bit sizes, turned into RF64 by finish() only if it did pass the limit. A file
// without such a bound that reaches the limit fails rather than write sizes that wrap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sf_private_tag;

namespace audio {

// Where a WavFile's bytes go.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all of `data`, or says in `error` what went wrong and returns false.
  virtual bool write(const void* data, std::size_t size, std::string& error) = 0;
  // The descriptor written to, for seeking back to the header and for its length.
  virtual int fd() const = 0;
  // The file's name, in messages.
  virtual std::string name() const = 0;
};

class WavFile {
 public:
  // Writes the header; null with `error` set on failure. `sink` outlives the file.
  static std::unique_ptr<WavFile> open(ByteSink& sink, int rate_hz,
                                       std::optional<double> most_seconds, std::string& error);
  ~WavFile();  // closes without a word, as abandon()
  WavFile(const WavFile&) = delete;
  WavFile& operator=(const WavFile&) = delete;

  // Appends samples; false (error() set) once a write has failed: later samples are ignored.
  bool write(const std::int16_t* samples, std::size_t count);
  // Completes the header's sizes. Returns the first error, or an empty string.
  std::string finish();
  // Lets the file go unfinished.
  void abandon();

  const std::string& error() const { return error_; }
  std::uint64_t frames_written() const { return frames_written_; }

 private:
  WavFile() = default;
  void write_samples(const std::int16_t* samples, std::size_t count);

  // libsndfile's file operations over the sink (see wav_file.cpp).
  struct Io;
  friend struct Io;

  ByteSink* sink_ = nullptr;
  bool streamed_ = false;             // the sink cannot seek: written here, without libsndfile
  bool rf64_ = false;                 // may pass the WAV limit: RF64 with automatic downgrade
  std::vector<unsigned char> bytes_;  // streamed only: the samples as the file holds them
  sf_private_tag* file_ = nullptr;    // not streamed
  std::uint64_t frames_written_ = 0;
  std::string error_;  // the first write error
  bool done_ = false;
};

}  // namespace audio
