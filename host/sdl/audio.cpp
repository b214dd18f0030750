#include "host/sdl/audio.h"

#include <cstdint>

namespace host::sdl {

AudioDevice::AudioDevice(Sound& sound) : sound_(sound) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    error_ = SDL_GetError();
    return;
  }
  SDL_AudioSpec want{};
  want.freq = Sound::kDeviceRateHz;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 1024;  // about 21 ms a callback
  want.callback = &AudioDevice::callback;
  want.userdata = this;
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);  // SDL converts if it must
  if (device_ == 0) {
    error_ = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return;
  }
  SDL_PauseAudioDevice(device_, 0);
}

AudioDevice::~AudioDevice() {
  if (device_ == 0) return;
  SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioDevice::callback(void* self, Uint8* stream, int len_bytes) {
  auto* device = static_cast<AudioDevice*>(self);
  device->sound_.pull(reinterpret_cast<std::int16_t*>(stream),
                      static_cast<std::size_t>(len_bytes) / sizeof(std::int16_t));
}

}  // namespace host::sdl
