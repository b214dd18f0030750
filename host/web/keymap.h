// The page's keys as the PC keyboard sends them: a KeyboardEvent's `code` (the key's place on
// the keyboard, whatever the layout) to its set-1 scan code.
#pragma once

#include <optional>
#include <string_view>

#include "host/core/keys.h"

namespace host::web {

// The PC key at `code` ("KeyA", "ArrowUp", "Escape", ...), or nothing for a key the PC
// keyboard lacks.
std::optional<ScanCode> pc_key(std::string_view code);

}  // namespace host::web
