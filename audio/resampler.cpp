/*
 * Wraps one libsoxr stream: a factory creates it, process feeds it blocks of input and appends the
 * output that is ready, and drain ends the input and collects the filter's tail. The filter's
 * state carries over between calls, so blocks must come in stream order and drain last. A null
 * soxr_ marks an empty resampler, which the float calls ignore and the 16-bit calls answer with
 * false.
 */
#include "audio/resampler.h"

#include <soxr.h>

#include <array>
#include <cstdlib>
#include <utility>

namespace audio {

namespace {

constexpr std::size_t kChunk = 2048;

constexpr std::size_t kPcm16Chunk = 16384;

// `pcm16`: 16-bit output without dither, and the plain code whatever the environment says.
soxr* create(double in_rate_hz, double out_rate_hz, unsigned long recipe, unsigned long flags,
             bool pcm16, std::string& error) {
  // libsoxr picks SIMD code by the CPU it runs on, and those paths round differently; its plain
  // code gives the same samples on every x86-64 machine. For float output an explicit setting
  // of the variable by the user stands.
  setenv("SOXR_USE_SIMD", "0", pcm16 ? 1 : 0);
  soxr_error_t e = nullptr;
  soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, pcm16 ? SOXR_INT16_I : SOXR_FLOAT32_I);
  // libsoxr dithers 16-bit output by default; this flag leaves plain rounding.
  if (pcm16) io.flags |= SOXR_NO_DITHER;
  const soxr_quality_spec_t quality = soxr_quality_spec(recipe, flags);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);  // one thread: same output always
  soxr_t s = soxr_create(in_rate_hz, out_rate_hz, 1, &e, &io, &quality, &runtime);
  if (e != nullptr) {
    error = std::string("resampler: ") + e;
    soxr_delete(s);
    return nullptr;
  }
  return s;
}

}  // namespace

Resampler Resampler::fixed(double in_rate_hz, double out_rate_hz, std::string& error) {
  Resampler r;
  r.soxr_ = create(in_rate_hz, out_rate_hz, SOXR_HQ, 0, false, error);
  r.nominal_io_ratio_ = in_rate_hz / out_rate_hz;
  return r;
}

Resampler Resampler::fixed_pcm16(double in_rate_hz, double out_rate_hz, std::string& error) {
  Resampler r;
  r.soxr_ = create(in_rate_hz, out_rate_hz, SOXR_HQ, 0, true, error);
  r.nominal_io_ratio_ = in_rate_hz / out_rate_hz;
  return r;
}

Resampler Resampler::variable(double in_rate_hz, double out_rate_hz, double max_correction,
                              std::string& error) {
  Resampler r;
  // A variable-rate resampler is created with its largest input/output ratio.
  const double max_io_ratio = in_rate_hz / out_rate_hz / (1.0 - 2 * max_correction);
  // With `max_correction` 0.001 the bound is the nominal ratio / 0.998, while the lowest
  // correction, -0.001, asks for nominal / 0.999, so steering stays below the bound.
  r.soxr_ = create(max_io_ratio, 1.0, SOXR_HQ, SOXR_VR, false, error);
  r.nominal_io_ratio_ = in_rate_hz / out_rate_hz;
  // The stream was created with the bound, so the nominal ratio is set here, at once, as the slew
  // is 0.
  if (r.soxr_ != nullptr) soxr_set_io_ratio(r.soxr_, r.nominal_io_ratio_, 0);
  return r;
}

// The source is left null, so just one of the two objects deletes the stream.
Resampler::Resampler(Resampler&& other) noexcept
    : soxr_(std::exchange(other.soxr_, nullptr)), nominal_io_ratio_(other.nominal_io_ratio_) {}

Resampler& Resampler::operator=(Resampler&& other) noexcept {
  // Without this test a self-assignment would delete the stream it has to keep.
  if (this != &other) {
    soxr_delete(soxr_);
    soxr_ = std::exchange(other.soxr_, nullptr);
    nominal_io_ratio_ = other.nominal_io_ratio_;
  }
  return *this;
}

Resampler::~Resampler() {
  soxr_delete(soxr_);
}

void Resampler::process(const std::int16_t* in, std::size_t count, std::vector<float>& out) {
  if (soxr_ == nullptr) return;
  std::array<float, kChunk> buffer{};
  std::size_t used = 0;
  for (;;) {
    std::size_t in_done = 0, out_done = 0;
    soxr_process(soxr_, in + used, count - used, &in_done, buffer.data(), buffer.size(), &out_done);
    used += in_done;
    out.insert(out.end(), buffer.begin(), buffer.begin() + out_done);
    // A full chunk may mean that more output is waiting, so the loop goes on, even with no input
    // left, until a chunk comes back partly filled.
    if (used >= count && out_done < buffer.size()) return;
    if (in_done == 0 && out_done == 0) return;
  }
}

void Resampler::drain(std::vector<float>& out) {
  if (soxr_ == nullptr) return;
  std::array<float, kChunk> buffer{};
  for (;;) {
    std::size_t out_done = 0;
    // Null input tells libsoxr that the stream has ended, so it releases the samples held back for
    // the filter.
    soxr_process(soxr_, nullptr, 0, nullptr, buffer.data(), buffer.size(), &out_done);
    out.insert(out.end(), buffer.begin(), buffer.begin() + out_done);
    if (out_done == 0) return;
  }
}

bool Resampler::process(const std::int16_t* in, std::size_t count, std::vector<std::int16_t>& out) {
  if (soxr_ == nullptr) return false;
  std::array<std::int16_t, kPcm16Chunk> buffer{};
  std::size_t fed = 0;
  for (;;) {
    std::size_t used = 0, made = 0;
    // A call that neither takes nor gives samples counts as a failure, since repeating it could
    // loop forever.
    if (soxr_process(soxr_, in + fed, count - fed, &used, buffer.data(), buffer.size(), &made) !=
            nullptr ||
        (used == 0 && made == 0)) {
      return false;
    }
    fed += used;
    out.insert(out.end(), buffer.begin(), buffer.begin() + made);
    // Output beyond the last chunk may still wait inside libsoxr; the next process or drain
    // delivers it.
    if (fed == count) return true;
  }
}

bool Resampler::drain(std::vector<std::int16_t>& out) {
  if (soxr_ == nullptr) return false;
  std::array<std::int16_t, kPcm16Chunk> buffer{};
  for (;;) {
    std::size_t made = 0;
    if (soxr_process(soxr_, nullptr, 0, nullptr, buffer.data(), buffer.size(), &made) != nullptr) {
      return false;
    }
    out.insert(out.end(), buffer.begin(), buffer.begin() + made);
    if (made < buffer.size()) return true;
  }
}

void Resampler::set_correction(double correction, std::size_t slew_samples) {
  if (soxr_ == nullptr) return;
  // The ratio is input per output, so dividing by more than 1 yields more output: 44100 to 48000
  // Hz is 0.91875, and a correction of 0.001 makes it about 0.91783.
  soxr_set_io_ratio(soxr_, nominal_io_ratio_ / (1.0 + correction), slew_samples);
}

}  // namespace audio
