#include "host/sdl/sdl_audio_api.h"

#include <dlfcn.h>

namespace host::sdl {
namespace {

struct Loaded {
  SdlAudioApi api{};
  std::string error;  // empty when every function was found
};

template <typename Function>
bool find(void* library, const char* name, Function& function, std::string& error) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  if (function == nullptr) error = std::string("the SDL2 library has no ") + name;
  return function != nullptr;
}

// ALSA's own error lines: dropped, since what went wrong reaches us through SDL's error.
void alsa_error_dropped(const char* /*file*/, int /*line*/, const char* /*function*/, int /*err*/,
                        const char* /*format*/, ...) {}

// Keeps ALSA's library from printing its lines on stderr when SDL opens a device through it
// (eight of them on a machine without a sound card, before our one line). The library SDL
// loads is this one, found by the same name; a system without it has nothing to silence.
void silence_alsa() {
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (alsa == nullptr) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) {
    set(&alsa_error_dropped);
  }
  // Kept loaded: the handler stays set for SDL's use of the library.
}

Loaded load() {
  Loaded loaded;
  // The library's run-time name, as a program linked with -lSDL2 records it.
  void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    loaded.error = "the SDL2 library cannot be loaded";
    return loaded;
  }
  silence_alsa();
  SdlAudioApi& api = loaded.api;
  std::string& error = loaded.error;
  // Kept loaded for the rest of the run: SDL's audio thread runs its code.
  (void)(find(library, "SDL_InitSubSystem", api.init_subsystem, error) &&
         find(library, "SDL_QuitSubSystem", api.quit_subsystem, error) &&
         find(library, "SDL_GetError", api.get_error, error) &&
         find(library, "SDL_GetCurrentAudioDriver", api.current_audio_driver, error) &&
         find(library, "SDL_OpenAudioDevice", api.open_audio_device, error) &&
         find(library, "SDL_PauseAudioDevice", api.pause_audio_device, error) &&
         find(library, "SDL_CloseAudioDevice", api.close_audio_device, error));
  return loaded;
}

}  // namespace

const SdlAudioApi* sdl_audio_api(std::string& error) {
  static const Loaded loaded = load();
  if (!loaded.error.empty()) {
    error = loaded.error;
    return nullptr;
  }
  return &loaded.api;
}

}  // namespace host::sdl
