// fmrender FILE.vgm -o FILE.wav [--rate R]: plays a YM3812 register log (VGM, or gzipped VGZ)
// through the FM chip model into a 16-bit mono WAV file. At --rate 49716 the chip's native
// samples are written untouched; any other rate is resampled.
#include <sndfile.h>
#include <soxr.h>
#include <zlib.h>

#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "fm/chip.h"
#include "fm/vgm.h"

namespace {

std::optional<std::vector<std::uint8_t>> read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return std::nullopt;
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

bool is_gzip(const std::vector<std::uint8_t>& b) {
  return b.size() >= 2 && b[0] == 0x1F && b[1] == 0x8B;
}

// The contents of a gzip stream, or nothing if it is damaged.
std::optional<std::vector<std::uint8_t>> gunzip(const std::vector<std::uint8_t>& in) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  std::vector<std::uint8_t> out;
  int rc = Z_OK;
  while (rc == Z_OK) {
    const std::size_t done = out.size();
    out.resize(done + 65536);
    z.next_out = out.data() + done;
    z.avail_out = 65536;
    rc = inflate(&z, Z_NO_FLUSH);
    out.resize(done + 65536 - z.avail_out);
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;  // truncated
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

// Resamples with libsoxr (high quality, no dither: the same output on every run).
std::optional<std::vector<std::int16_t>> resample(const std::vector<std::int16_t>& in,
                                                  double in_rate, double out_rate) {
  std::vector<std::int16_t> out(static_cast<std::size_t>(in.size() * out_rate / in_rate + 0.5));
  const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
  soxr_io_spec_t io_no_dither = io;
  io_no_dither.flags |= SOXR_NO_DITHER;
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  setenv("SOXR_USE_SIMD", "0", 0);  // the plain code: the same samples on every machine
  std::size_t done = 0;
  const soxr_error_t error =
      soxr_oneshot(in_rate, out_rate, 1, in.data(), in.size(), nullptr, out.data(), out.size(),
                   &done, &io_no_dither, &quality, &runtime);
  if (error) return std::nullopt;
  out.resize(done);
  return out;
}

bool write_wav(const std::string& path, const std::vector<std::int16_t>& samples, int rate_hz) {
  SF_INFO info{};
  info.samplerate = rate_hz;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return false;
  const sf_count_t n = static_cast<sf_count_t>(samples.size());
  const bool ok = sf_write_short(f, samples.data(), n) == n;
  return sf_close(f) == 0 && ok;
}

int fail(const std::string& what) {
  std::fprintf(stderr, "fmrender: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Render a YM3812 register log (VGM or VGZ) through the FM chip to a WAV file."};
  std::string input;
  std::string output;
  int rate_hz = 48000;
  app.add_option("FILE", input, "VGM or VGZ register log")->required();
  app.add_option("-o,--output", output, "WAV file to write")->required();
  app.add_option("--rate", rate_hz, "sample rate of the WAV file; 49716 is the chip's own")
      ->check(CLI::Range(1000, 768000));
  CLI11_PARSE(app, argc, argv);

  std::optional<std::vector<std::uint8_t>> bytes = read_file(input);
  if (!bytes) return fail(input + ": cannot read the file");
  if (is_gzip(*bytes)) {
    bytes = gunzip(*bytes);
    if (!bytes) return fail(input + ": damaged gzip data");
  }
  const fm::VgmReadResult read = fm::read_vgm(*bytes);
  if (!read.log) return fail(input + ": " + read.error);

  std::vector<std::int16_t> samples = fm::render(*read.log);
  if (rate_hz != fm::Chip::kRateHz) {
    auto resampled = resample(samples, read.log->clock_hz / 72.0, rate_hz);
    if (!resampled) return fail("resampling failed");
    samples = std::move(*resampled);
  }
  if (!write_wav(output, samples, rate_hz)) return fail(output + ": cannot write the file");
  return 0;
}
