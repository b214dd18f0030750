// The audio device for hosts that have no window (rolplay): the run's sound played through
// SDL's audio device, behind a header without SDL types.
#pragma once

#include <memory>
#include <string>

#include "host/core/sound.h"

namespace host::sdl {

class AudioDevice;

class AudioOutput {
 public:
  // Opens and starts the device; null with `error` set when there is none.
  static std::unique_ptr<AudioOutput> open(Sound& sound, std::string& error);
  ~AudioOutput();  // stops the device's callback before the sound goes away
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

 private:
  explicit AudioOutput(std::unique_ptr<AudioDevice> device);
  std::unique_ptr<AudioDevice> device_;
};

}  // namespace host::sdl
