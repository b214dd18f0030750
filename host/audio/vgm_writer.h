// The chip's register log as a VGM 1.51 file, chip YM3812 at 49716 * 72 Hz. A write made before
// native sample n stands at VGM time round(n * 44100 / 49716); the file ends at the last sample
// handed over. The whole log is kept in memory and written by finish(), complete or not at all
// (shell::OutputFile).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "fm/chip.h"
#include "fm/vgm.h"
#include "shell/output_file.h"

namespace host::audio {

class VgmWriter final : public driver::Output {
 public:
  static constexpr std::uint32_t kClockHz = fm::Chip::kRateHz * 72u;
  static constexpr std::uint32_t kVgmRateHz = fm::kVgmRateHz;

  // Prepares the file; null with `error` set on failure.
  static std::unique_ptr<VgmWriter> create(const std::filesystem::path& path, std::string& error);
  ~VgmWriter() override;  // abandons the file unless finished

  void chip_samples(const std::int16_t* native, std::size_t count) override;
  void chip_write(std::uint64_t sample_index, std::uint8_t reg, std::uint8_t value) override;

  // Writes header, log and end mark and puts the file in place. Returns what went wrong (the
  // target is then untouched), or an empty string. Later calls change nothing.
  std::string finish();
  // Drops the file: the target stays as it was.
  void abandon();

  // VGM time of native sample n.
  static std::uint64_t vgm_time(std::uint64_t native_sample);

 private:
  VgmWriter() = default;
  void wait_until(std::uint64_t vgm_samples);

  std::unique_ptr<shell::OutputFile> out_;
  std::vector<std::uint8_t> data_;  // commands after the header
  std::uint64_t native_samples_ = 0;
  std::uint64_t vgm_now_ = 0;  // VGM time the commands have reached
  bool finished_ = false;
  std::string error_;
};

}  // namespace host::audio
