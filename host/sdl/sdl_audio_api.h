// SDL's audio functions, reached through the SDL2 library loaded at the first call, so that a
// program that plays to the device links no SDL and loads it only when it opens the device. In
// a program that links SDL the same library is found already loaded and shared.
#pragma once

#include <SDL.h>

#include <string>

namespace host::sdl {

struct SdlAudioApi {
  int (*init_subsystem)(Uint32 flags);
  void (*quit_subsystem)(Uint32 flags);
  const char* (*get_error)();
  const char* (*current_audio_driver)();
  SDL_AudioDeviceID (*open_audio_device)(const char* device, int iscapture,
                                         const SDL_AudioSpec* desired, SDL_AudioSpec* obtained,
                                         int allowed_changes);
  void (*pause_audio_device)(SDL_AudioDeviceID dev, int pause_on);
  void (*close_audio_device)(SDL_AudioDeviceID dev);
};

// The functions, or null with `error` set when the library or one of them cannot be found.
// Loaded once; any thread.
const SdlAudioApi* sdl_audio_api(std::string& error);

}  // namespace host::sdl
