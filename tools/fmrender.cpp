// fmrender FILE.vgm -o FILE.wav [--rate R]: plays a YM3812 register log (VGM, or gzipped VGZ)
// through the FM chip model into a 16-bit mono WAV file, a block at a time. The chip runs at
// its native rate, the header's clock / 72; when --rate is that rate rounded to a whole Hz, the
// native samples are written untouched, any other rate is resampled from clock / 72.
#include <signal.h>
#include <soxr.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fm/vgm.h"
#include "host/audio/wav_header.h"
#include "host/shell/files.h"
#include "host/shell/options.h"
#include "host/shell/output_file.h"
#include "host/shell/status.h"
#include "host/shell/stop_signals.h"
#include "tools/fmrender_input.h"

namespace {

using fmrender::kBlockSamples;
constexpr int kMinRateHz = 1000;
constexpr int kMaxRateHz = 768000;

void put16(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

// The WAV being written: the header first, for the length foreseen, then the samples as they
// come; a file that ends sooner gets its header's sizes corrected where the file allows. A
// target that cannot seek (a pipe, a FIFO) gets a header of unknown length, as a stream's.
class WavStream {
 public:
  WavStream(shell::OutputFile& file, int rate_hz) : file_(file), rate_hz_(rate_hz) {}

  bool begin(std::uint64_t frames, std::string& error) {
    streamed_ = file_.direct() && lseek(file_.fd(), 0, SEEK_CUR) < 0;
    const auto header =
        host::audio::wav_header(rate_hz_, streamed_ ? std::nullopt : std::optional(frames * 2));
    return file_.write(header.data(), header.size(), error);
  }

  bool write(std::span<const std::int16_t> samples, std::string& error) {
    bytes_.resize(samples.size() * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      put16(&bytes_[2 * i], static_cast<std::uint16_t>(samples[i]));
    }
    frames_ += samples.size();
    return file_.write(bytes_.data(), bytes_.size(), error);
  }

  // Rewrites the header for the samples written (a device keeps the first one).
  bool finish(std::uint64_t foreseen, std::string& error) {
    if (frames_ == foreseen || file_.direct()) return true;
    const auto header = host::audio::wav_header(rate_hz_, frames_ * 2);
    if (pwrite(file_.fd(), header.data(), header.size(), 0) != ssize_t(header.size())) {
      error = file_.target().string() + ": cannot be written: " + shell::errno_text(errno);
      return false;
    }
    return true;
  }

  std::uint64_t frames() const { return frames_; }

 private:
  shell::OutputFile& file_;
  int rate_hz_;
  std::uint64_t frames_ = 0;
  bool streamed_ = false;
  std::vector<unsigned char> bytes_;
};

// Streaming resampling with libsoxr: high quality, no dither, the plain (non-SIMD) code, so
// the samples are the same on every run and every machine.
class Resampler {
 public:
  static std::unique_ptr<Resampler> create(double in_rate_hz, double out_rate_hz) {
    setenv("SOXR_USE_SIMD", "0", 1);
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    soxr_t soxr = soxr_create(in_rate_hz, out_rate_hz, 1, &error, &io, &quality, &runtime);
    if (error || !soxr) {
      soxr_delete(soxr);
      return nullptr;
    }
    return std::unique_ptr<Resampler>(new Resampler(soxr));
  }
  ~Resampler() { soxr_delete(soxr_); }
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // Takes all of `in` and hands what comes out to `sink` (a bool(span) function), a piece at a
  // time; `in` empty: the end, and the filter's last samples come out. False on an error of
  // the resampler (`error` empty) or of the sink.
  template <typename Sink>
  bool process(std::span<const std::int16_t> in, Sink&& sink, std::string& error) {
    const bool flush = in.empty();
    std::size_t fed = 0;
    for (;;) {
      std::size_t used = 0;
      std::size_t made = 0;
      const soxr_error_t failed =
          flush ? soxr_process(soxr_, nullptr, 0, nullptr, out_.data(), out_.size(), &made)
                : soxr_process(soxr_, in.data() + fed, in.size() - fed, &used, out_.data(),
                               out_.size(), &made);
      if (failed || (!flush && used == 0 && made == 0)) {
        error.clear();
        return false;
      }
      fed += used;
      if (made > 0 && !sink(std::span<const std::int16_t>(out_.data(), made))) return false;
      if (flush ? made < out_.size() : fed == in.size()) return true;
    }
  }

 private:
  explicit Resampler(soxr_t soxr) : soxr_(soxr) {}
  soxr_t soxr_;
  std::vector<std::int16_t> out_ = std::vector<std::int16_t>(16384);
};

struct Settings {
  std::string input;
  std::string output;
  int rate_hz = 48000;
};

// Says what is wrong (a file's name with its control bytes escaped) and returns the status; a
// stop signal that ended a wait for a FIFO's writer or reader gives the signal's.
int fail(const std::string& what, int status = shell::kUnusable) {
  std::fprintf(stderr, "fmrender: %s\n", shell::escaped(what).c_str());
  const int signo = shell::stop_signal();
  return signo && status == shell::kUnusable ? shell::signal_status(signo) : status;
}

// Renders `log` into `file` at `rate_hz`. Returns the status to end with.
int render(const fm::VgmLog& log, const Settings& s, shell::OutputFile& file) {
  const bool native = s.rate_hz == std::lround(log.native_rate_hz());
  const std::uint64_t length = log.length_samples();
  const auto frames = native ? length
                             : static_cast<std::uint64_t>(
                                   std::llround(double(length) * s.rate_hz / log.native_rate_hz()));
  if (frames * 2 > host::audio::kWavMostDataBytes) {
    return fail(s.input + ": too long for a WAV file at " + std::to_string(s.rate_hz) +
                " Hz (more than 4 GB)");
  }
  std::unique_ptr<Resampler> resampler;
  if (!native) {
    resampler = Resampler::create(log.native_rate_hz(), s.rate_hz);
    if (!resampler) {
      return fail(s.input + ": cannot be resampled from " +
                  shell::number_text(log.native_rate_hz()) + " Hz to " + std::to_string(s.rate_hz) +
                  " Hz");
    }
  }
  WavStream wav(file, s.rate_hz);
  std::string error;
  if (!wav.begin(frames, error)) return fail(error);

  fm::Renderer renderer(log);
  std::vector<std::int16_t> block(kBlockSamples);
  // Writes what the resampler gives, never past the length foreseen.
  auto put = [&](std::span<const std::int16_t> samples) {
    const std::uint64_t room = frames - wav.frames();
    if (samples.size() > room) samples = samples.first(static_cast<std::size_t>(room));
    return wav.write(samples, error);
  };
  while (shell::stop_signal() == 0) {
    const std::size_t n = renderer.render(block);
    if (n == 0) break;
    const std::span<const std::int16_t> native_samples(block.data(), n);
    if (!resampler) {
      if (!put(native_samples)) return fail(error);
      continue;
    }
    if (!resampler->process(native_samples, put, error)) {
      return fail(error.empty() ? s.input + ": resampling failed" : error);
    }
  }
  if (resampler && !resampler->process({}, put, error)) {
    return fail(error.empty() ? s.input + ": resampling failed" : error);
  }
  if (!wav.finish(frames, error) || !file.commit(error)) return fail(error);
  const int signo = shell::stop_signal();
  return signo ? shell::signal_status(signo) : shell::kDone;
}

// The log in the file at `path`; the file's bytes are let go once it is read.
std::optional<fm::VgmLog> load(const std::string& path, std::string& error) {
  const auto bytes = shell::read_input(path, fmrender::kMaxFileBytes, error);
  if (!bytes) return std::nullopt;
  auto log = fmrender::read_log(*bytes, error);
  if (!log) error = path + ": " + error;
  return log;
}

// A --rate value must be a whole number of Hz.
CLI::Validator whole_hz() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        return v == std::floor(v) ? "" : "a whole number of Hz, not '" + text + "'";
      },
      "whole Hz");
}

}  // namespace

int main(int argc, char** argv) try {
  CLI::App app{"Renders a YM3812 register log (VGM or VGZ) through the FM chip to a WAV file.",
               "fmrender"};
  Settings s;
  app.add_option("FILE", s.input, "VGM or VGZ register log")->required();
  app.add_option("-o,--output", s.output, "WAV file to write (-: standard output)")->required();
  double rate_hz = s.rate_hz;  // read as a number, then checked to be whole
  app.add_option("--rate", rate_hz,
                 "sample rate of the WAV file in Hz (default 48000); the chip's own, clock / 72 "
                 "rounded (49716 at the standard clock), writes its samples untouched")
      ->type_name("HZ")
      ->check(shell::range(kMinRateHz, kMaxRateHz))
      ->check(whole_hz());
  app.footer(
      "Limits, refused before rendering:\n  the file: " + std::to_string(fmrender::kMaxFileBytes) +
      " bytes; gzip data inflated: " + std::to_string(fmrender::kMaxInflatedBytes) +
      " bytes\n  the log: " + std::to_string(fm::kMaxLengthSamples) +
      " native samples with its half-second tail (4 hours at 49716 Hz)\n"
      "  the WAV: 4 GB\n"
      "Exit status: 0 done, 1 bad command line, 2 an input or output that cannot be "
      "used,\n  130 Ctrl+C (what was rendered is kept), 128+N another signal N.");
  if (const auto status = shell::parse(app, argc, argv)) return *status;
  s.rate_hz = static_cast<int>(rate_hz);
  shell::catch_stop_signals();

  if (shell::same_file(s.output, s.input)) {
    // The command line contradicts itself: status 1, as in every tool.
    return fail(s.output + ": is the input file; the output must be another file", shell::kBadUse);
  }
  std::string error;
  const auto log = load(s.input, error);
  if (!log) return fail(error);

  const auto file = shell::OutputFile::open(s.output, error);
  if (!file) return fail(error);
  return render(*log, s, *file);
} catch (...) {
  return shell::unexpected_failure("fmrender");
}
