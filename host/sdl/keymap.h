// Host keys as the PC keyboard's set-1 scan codes, by physical position.
#pragma once

#include <SDL.h>

#include <optional>

#include "host/core/keys.h"

namespace host::sdl {

// The PC key at the position of an SDL scan code, or nothing for keys the PC keyboard lacks.
std::optional<ScanCode> pc_key(SDL_Scancode key);

}  // namespace host::sdl
