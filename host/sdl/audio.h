// The audio device: 48000 Hz, 16-bit mono, drained from the run's sound on SDL's audio thread.
#pragma once

#include <SDL.h>

#include <string>

#include "host/sound.h"

namespace host::sdl {

class AudioDevice {
 public:
  // Opens and starts the device; without one the run goes on silently (`ok()` false).
  explicit AudioDevice(Sound& sound);
  ~AudioDevice();  // stops the callback before the sound goes away
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;

  bool ok() const { return device_ != 0; }
  const std::string& error() const { return error_; }

 private:
  static void callback(void* self, Uint8* stream, int len_bytes);

  Sound& sound_;
  SDL_AudioDeviceID device_ = 0;
  std::string error_;
};

}  // namespace host::sdl
