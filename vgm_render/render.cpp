/*
 * Renders a register log to a mono 16-bit WAV file. run() loads the log and opens the output, then
 * render() pulls blocks from the renderer, passes them through a resampler if the rates differ,
 * and writes them through FileSink. The output is committed only after the WAV file is finished,
 * so an error on the way returns without a commit.
 */
#include "vgm_render/render.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "audio/resampler.h"
#include "audio/wav_file.h"
#include "audio/wav_header.h"
#include "shell/files.h"
#include "shell/options.h"
#include "shell/status.h"
#include "shell/stop_signals.h"
#include "vgm_render/fmrender_input.h"

namespace fmrender {

namespace {

// The output file as the WAV file's sink.
struct FileSink final : audio::ByteSink {
  explicit FileSink(shell::OutputFile& f) : file(f) {}
  bool write(const void* data, std::size_t size, std::string& error) override {
    return file.write(data, size, error);
  }
  int fd() const override { return file.fd(); }
  std::string name() const override { return file.target().string(); }
  shell::OutputFile& file;
};

// Says what is wrong (a file's name with its control bytes escaped) and returns the status; a
// stop signal that ended a wait for a FIFO's writer or reader gives the signal's.
int fail(const std::string& what, int status = shell::kUnusable) {
  std::fprintf(stderr, "fmrender: %s\n", shell::escaped(what).c_str());
  const int signo = shell::stop_signal();
  // Only kUnusable gives way to the signal's status; kBadUse stands even if a signal has come.
  return signo && status == shell::kUnusable ? shell::signal_status(signo) : status;
}

}  // namespace

int render(const fm::VgmLog& log, const Settings& s, shell::OutputFile& file) {
  // The native rate may be fractional, so it is compared rounded: at 49715.9 Hz, a request for
  // 49716 skips the resampler.
  const bool native = s.rate_hz == std::lround(log.native_rate_hz());
  const std::uint64_t length = log.length_samples();
  // For example, 100000 samples at 50000 Hz become 88200 frames at 44100 Hz.
  const auto frames = native ? length
                             : static_cast<std::uint64_t>(
                                   std::llround(double(length) * s.rate_hz / log.native_rate_hz()));
  // Each frame is one 16-bit sample, so two bytes.
  if (frames * 2 > audio::kWavMostDataBytes) {
    return fail(s.input + ": too long for a WAV file at " + std::to_string(s.rate_hz) +
                " Hz (more than 4 GB)");
  }
  audio::Resampler resampler;
  if (!native) {
    std::string why;
    resampler = audio::Resampler::fixed_pcm16(log.native_rate_hz(), s.rate_hz, why);
    if (!resampler) {
      return fail(s.input + ": cannot be resampled from " +
                  shell::number_text(log.native_rate_hz()) + " Hz to " + std::to_string(s.rate_hz) +
                  " Hz");
    }
  }
  FileSink sink(file);
  std::string error;
  const auto wav = audio::WavFile::open(sink, s.rate_hz, std::nullopt, error);
  if (!wav) return fail(error);

  fm::Renderer renderer(log);
  std::vector<std::int16_t> block(kBlockSamples);
  std::vector<std::int16_t> resampled;
  // Writes what the resampler gives, never past the length foreseen.
  auto put = [&](std::span<const std::int16_t> samples) {
    // The cap in the next line keeps frames_written() from passing frames, so this unsigned
    // subtraction can't wrap. With 88200 frames foreseen and 88000 written, a block of 500 is cut
    // to 200.
    const std::uint64_t room = frames - wav->frames_written();
    if (samples.size() > room) samples = samples.first(static_cast<std::size_t>(room));
    return wav->write(samples.data(), samples.size());
  };
  const std::string resampling_failed = s.input + ": resampling failed";
  // A stop signal is noticed between blocks and is no error: what has been rendered so far is
  // still drained, finished and committed below.
  while (shell::stop_signal() == 0) {
    const std::size_t n = renderer.render(block);
    if (n == 0) break;
    if (!resampler) {
      if (!put(std::span<const std::int16_t>(block.data(), n))) return fail(wav->error());
      continue;
    }
    resampled.clear();
    if (!resampler.process(block.data(), n, resampled)) return fail(resampling_failed);
    if (!put(resampled)) return fail(wav->error());
  }
  // The resampler may still hold the last samples when its input ends; they must be written before
  // finish().
  if (resampler) {
    resampled.clear();
    if (!resampler.drain(resampled)) return fail(resampling_failed);
    if (!put(resampled)) return fail(wav->error());
  }
  error = wav->finish();
  // If finish() reports an error, the commit is skipped; otherwise a failed commit leaves its
  // reason in the same string.
  if (!error.empty() || !file.commit(error)) return fail(error);
  const int signo = shell::stop_signal();
  return signo ? shell::signal_status(signo) : shell::kDone;
}

std::optional<fm::VgmLog> load(const std::string& path, std::string& error) {
  const auto bytes = shell::read_input(path, kMaxFileBytes, error);
  if (!bytes) return std::nullopt;
  auto log = read_log(*bytes, error);
  // read_log() knows only bytes, so the path is added here; read_input()'s error is passed on
  // unchanged.
  if (!log) error = path + ": " + error;
  return log;
}

int run(const Settings& s) {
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
}

}  // namespace fmrender
