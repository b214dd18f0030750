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

Loaded load() {
  Loaded loaded;
  // The library's run-time name, as a program linked with -lSDL2 records it.
  void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    loaded.error = "the SDL2 library cannot be loaded";
    return loaded;
  }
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
