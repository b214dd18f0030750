// The sound of a run: the resident sound driver in the machine and where its samples go (the
// audio device, a WAV file, a VGM register log).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "driver/driver.h"
#include "pc/machine.h"

namespace host {

struct SoundOptions {
  bool install_driver = true;
  bool to_device = false;  // feed the audio device (interactive)
  std::optional<std::filesystem::path> wav;
  int wav_rate_hz = 48000;
  // The longest the run may last, when known: a WAV that may pass 4 GiB is written as RF64.
  std::optional<double> wav_most_seconds;
  std::optional<std::filesystem::path> vgm;
  // Called once, on the WAV writer's thread, when a write of the WAV fails during the run.
  std::function<void()> on_wav_failure;
  double volume = 1.0;
  driver::Output* capture = nullptr;  // also hears every sample (the video); not owned
};

class Sound {
 public:
  static constexpr int kDeviceRateHz = 48000;

  virtual ~Sound() = default;
  // Fills `frames` mono samples at kDeviceRateHz for the audio device; silence when nothing
  // plays. Called on the audio device's thread.
  virtual void pull(std::int16_t* out, std::size_t frames) = 0;
  // Whether every channel of the chip is quiet, its output 0 until the next register write
  // (driver::SoundDriver::chip_silent); true without a driver. Called on the machine.
  virtual bool chip_silent() = 0;
  // Times the device found nothing to play.
  virtual std::uint64_t underruns() const = 0;
  // Completes the files after the run and puts each in place; returns what went wrong (one
  // line naming each file that failed, whose target is then untouched), or an empty string.
  // Call it on the thread that ran the machine, after the run.
  virtual std::string finish() = 0;
  // The WAV file's samples that --volume drove past full scale, and its peak in full scales
  // (1.0 is full scale) before they were cut; complete once finish() has returned.
  struct Levels {
    std::uint64_t clipped = 0;
    double peak = 0;
  };
  virtual Levels wav_levels() const { return {}; }
  // Drops the files: every target stays as it was. A Sound destroyed without finish() does
  // this.
  virtual void abandon() = 0;
};

// Installs the sound driver into `machine` (before it runs) and connects its outputs.
// Returns nothing and sets `error` when a file cannot be opened.
std::unique_ptr<Sound> install_sound(pc::Machine& machine, const SoundOptions& options,
                                     std::string& error);

}  // namespace host
