// YM3812 register logs in the VGM format: reading them and playing them through the chip.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace fm {

inline constexpr std::uint32_t kDefaultClockHz = 3579545;

// One register write, applied before native sample `sample`.
struct VgmWrite {
  std::uint64_t sample = 0;
  std::uint8_t reg = 0;
  std::uint8_t value = 0;
};

struct VgmLog {
  std::uint32_t clock_hz = kDefaultClockHz;  // the header's YM3812 clock
  std::vector<VgmWrite> writes;
  std::uint64_t end_sample = 0;  // native sample at which the commands end
  // The commands' length plus half a second of tail.
  std::uint64_t length_samples() const { return end_sample + clock_hz / 144; }
};

struct VgmReadResult {
  std::optional<VgmLog> log;
  std::string error;  // why there is no log
};

// Reads an uncompressed VGM file. A write at VGM time t (1/44100 s) lands before native
// sample floor(t × clock / (72 × 44100)); other chips' commands are skipped, loops are not
// followed. Refused: not VGM, no YM3812 command, commands that run past the end of the data.
VgmReadResult read_vgm(std::span<const std::uint8_t> bytes);

// Plays a log through a chip fresh from reset: length_samples() native samples.
std::vector<std::int16_t> render(const VgmLog& log);

}  // namespace fm
