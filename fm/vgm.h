// YM3812 register logs in the VGM format: reading them and playing them through the chip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fm/chip.h"

namespace fm {

inline constexpr std::uint32_t kVgmRateHz = 44100;  // a VGM time counts samples of 1/44100 s
inline constexpr std::uint32_t kDefaultClockHz = 3579545;
// The longest log read, in native samples (commands and tail): four hours at the standard
// native rate of 49 716 Hz. A log at a higher clock may last proportionally less.
inline constexpr std::uint64_t kMaxLengthSamples = std::uint64_t{4} * 3600 * Chip::kRateHz;

// The native sample at VGM time `vgm_time` (1/44100 s) for a chip at `clock_hz`:
// floor(t × clock / (72 × 44 100)), without overflow for every t below 2^52 and every clock.
std::uint64_t native_sample(std::uint64_t vgm_time, std::uint32_t clock_hz);

// One register write, applied before native sample `sample` (8 bytes: a log may hold millions).
struct VgmWrite {
  std::uint32_t sample = 0;  // below kMaxLengthSamples
  std::uint8_t reg = 0;
  std::uint8_t value = 0;
};
static_assert(kMaxLengthSamples <= UINT32_MAX);

struct VgmLog {
  std::uint32_t clock_hz = kDefaultClockHz;  // the header's YM3812 clock
  std::vector<VgmWrite> writes;              // in order of their samples
  std::uint64_t end_sample = 0;              // native sample at which the commands end
  // The commands' length plus half a second of tail.
  std::uint64_t length_samples() const { return end_sample + clock_hz / 144; }
  // The chip's own sample rate: clock / 72.
  double native_rate_hz() const { return clock_hz / 72.0; }
};

struct VgmReadResult {
  std::optional<VgmLog> log;
  std::string error;  // why there is no log
};

// Reads an uncompressed VGM file. A write at VGM time t (1/44100 s) lands before native
// sample native_sample(t, clock); other chips' commands are skipped, loops are not followed.
// Refused: not VGM, no YM3812 command, commands that run past the end of the data, a length
// (with its tail) of more than `max_samples` (at most kMaxLengthSamples), refused as soon as the
// waits pass it.
VgmReadResult read_vgm(std::span<const std::uint8_t> bytes,
                       std::uint64_t max_samples = kMaxLengthSamples);

// Plays a log through a chip fresh from reset, a block at a time: the samples of a log of any
// length in memory of the block's size. Every write lands inside the rendered length. The log
// must outlive the renderer.
class Renderer {
 public:
  explicit Renderer(const VgmLog& log) : log_(log), length_(log.length_samples()) {}
  // Fills `out` with the next native samples; returns how many, fewer only at the end.
  std::size_t render(std::span<std::int16_t> out);
  std::uint64_t rendered() const { return done_; }
  // The chip it plays through: for its settings before the first render, and its state.
  Chip& chip() { return chip_; }
  std::uint64_t length() const { return length_; }

 private:
  const VgmLog& log_;
  Chip chip_;
  std::uint64_t length_ = 0;
  std::uint64_t done_ = 0;
  std::size_t next_write_ = 0;
};

// The whole of a short log: length_samples() native samples.
std::vector<std::int16_t> render(const VgmLog& log);

}  // namespace fm
