// The audio device: 48000 Hz, 16-bit mono, drained from the run's sound on SDL's audio thread.
#pragma once

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "host/core/sound.h"
#include "host/sdl/sdl_audio_api.h"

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

  // Frames the device has taken so far, and how many of them were not silent. Any thread.
  std::uint64_t frames_taken() const { return frames_taken_.load(std::memory_order_relaxed); }
  std::uint64_t frames_with_sound() const {
    return frames_with_sound_.load(std::memory_order_relaxed);
  }

 private:
  static void callback(void* self, Uint8* stream, int len_bytes);
  void fill(std::int16_t* out, std::size_t frames);  // on the audio thread
  void wait_for_the_wall_clock();

  Sound& sound_;
  const SdlAudioApi* sdl_ = nullptr;  // set while the device is open
  SDL_AudioDeviceID device_ = 0;
  std::string error_;
  // SDL's dummy driver (no sound card, as under a virtual display) calls back about 1 % faster
  // than its rate, more than the stream's steering follows; its callback is paced to the wall
  // clock so that it takes 48000 frames a second, as a sound card does.
  bool paced_ = false;
  std::chrono::steady_clock::time_point first_callback_{};  // audio thread only
  std::atomic<std::uint64_t> frames_taken_{0};
  std::atomic<std::uint64_t> frames_with_sound_{0};
};

}  // namespace host::sdl
