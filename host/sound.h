// The sound of a run: the resident sound driver in the machine and where its samples go (the
// audio device, a WAV file, a VGM register log).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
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
  std::optional<std::filesystem::path> vgm;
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
  // Times the device found nothing to play.
  virtual std::uint64_t underruns() const = 0;
  // Completes the files after the run and puts each in place; returns what went wrong (one
  // line naming each file that failed, whose target is then untouched), or an empty string.
  // Call it on the thread that ran the machine, after the run.
  virtual std::string finish() = 0;
  // Drops the files: every target stays as it was. A Sound destroyed without finish() does
  // this.
  virtual void abandon() = 0;
};

// Installs the sound driver into `machine` (before it runs) and connects its outputs.
// Returns nothing and sets `error` when a file cannot be opened.
std::unique_ptr<Sound> install_sound(pc::Machine& machine, const SoundOptions& options,
                                     std::string& error);

// True when this build has a sound driver.
bool sound_driver_available();

}  // namespace host
