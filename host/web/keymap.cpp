/*
 * Turns a browser key name into a set-1 scan code in two stages. Names that form regular runs
 * (letters, top-row digits, F1 to F10) are worked out from their last characters, and the
 * remaining names are looked up in a constant table. The result carries a flag beside the code
 * byte, because some pairs of keys share a byte and differ only in that flag: Enter and
 * NumpadEnter are both 0x1C. The code keeps no state between calls.
 */
#include "host/web/keymap.h"

#include <array>

namespace host::web {

namespace {

struct Entry {
  // Views a string literal, so it stays valid for the whole run.
  std::string_view code;
  ScanCode key;
};

constexpr ScanCode plain(std::uint8_t code) {
  return ScanCode{code, false};
}
constexpr ScanCode grey(std::uint8_t code) {
  return ScanCode{code, true};
}

// The keys of the window's keyboard map, by the names KeyboardEvent.code gives them.
constexpr std::array kKeys{
    Entry{"Escape", plain(0x01)},
    Entry{"Minus", plain(0x0C)},
    Entry{"Equal", plain(0x0D)},
    Entry{"Backspace", plain(0x0E)},
    Entry{"Tab", plain(0x0F)},
    Entry{"BracketLeft", plain(0x1A)},
    Entry{"BracketRight", plain(0x1B)},
    Entry{"Enter", plain(0x1C)},
    Entry{"ControlLeft", plain(0x1D)},
    Entry{"Semicolon", plain(0x27)},
    Entry{"Quote", plain(0x28)},
    Entry{"Backquote", plain(0x29)},
    Entry{"ShiftLeft", plain(0x2A)},
    Entry{"Backslash", plain(0x2B)},
    Entry{"IntlBackslash", plain(0x56)},
    Entry{"Comma", plain(0x33)},
    Entry{"Period", plain(0x34)},
    Entry{"Slash", plain(0x35)},
    Entry{"ShiftRight", plain(0x36)},
    Entry{"NumpadMultiply", plain(0x37)},
    Entry{"AltLeft", plain(0x38)},
    Entry{"Space", plain(0x39)},
    Entry{"CapsLock", plain(0x3A)},
    Entry{"NumLock", plain(0x45)},
    Entry{"ScrollLock", plain(0x46)},
    Entry{"Numpad7", plain(0x47)},
    Entry{"Numpad8", plain(0x48)},
    Entry{"Numpad9", plain(0x49)},
    Entry{"NumpadSubtract", plain(0x4A)},
    Entry{"Numpad4", plain(0x4B)},
    Entry{"Numpad5", plain(0x4C)},
    Entry{"Numpad6", plain(0x4D)},
    Entry{"NumpadAdd", plain(0x4E)},
    Entry{"Numpad1", plain(0x4F)},
    Entry{"Numpad2", plain(0x50)},
    Entry{"Numpad3", plain(0x51)},
    Entry{"Numpad0", plain(0x52)},
    Entry{"NumpadDecimal", plain(0x53)},
    Entry{"F11", plain(0x57)},
    Entry{"F12", plain(0x58)},
    // The grey keys: sent after an E0h prefix.
    Entry{"NumpadEnter", grey(0x1C)},
    Entry{"ControlRight", grey(0x1D)},
    Entry{"NumpadDivide", grey(0x35)},
    Entry{"AltRight", grey(0x38)},
    Entry{"Home", grey(0x47)},
    Entry{"ArrowUp", grey(0x48)},
    Entry{"PageUp", grey(0x49)},
    Entry{"ArrowLeft", grey(0x4B)},
    Entry{"ArrowRight", grey(0x4D)},
    Entry{"End", grey(0x4F)},
    Entry{"ArrowDown", grey(0x50)},
    Entry{"PageDown", grey(0x51)},
    Entry{"Insert", grey(0x52)},
    Entry{"Delete", grey(0x53)},
};

}  // namespace

// Matching is exact and case-sensitive; an empty or unlisted name falls through every test and
// gives nothing.
std::optional<ScanCode> pc_key(std::string_view code) {
  // "KeyA".."KeyZ", "Digit1".."Digit9", "Digit0", "F1".."F10".
  if (code.size() == 4 && code.substr(0, 3) == "Key") return letter_key(code[3]);
  if (code.size() == 6 && code.substr(0, 5) == "Digit" && code[5] >= '0' && code[5] <= '9') {
    // The 0 key follows 9 in scan-code order, so it counts as 10: "Digit1" gives 0x02, "Digit0"
    // gives 0x0B.
    const int digit = code[5] == '0' ? 10 : code[5] - '0';  // 1..9, 0: codes 02h..0Bh
    return plain(static_cast<std::uint8_t>(0x01 + digit));
  }
  // The length limit keeps the number to two digits at most, so it cannot overflow.
  if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F') {
    const std::string_view n = code.substr(1);
    int number = 0;
    for (char c : n) {
      // Returning before the table search loses nothing, since the only table names of this shape
      // are F11 and F12.
      if (c < '0' || c > '9') return std::nullopt;
      number = number * 10 + (c - '0');
    }
    // "F1" gives 0x3B and "F10" gives 0x44. F11 and F12 do not continue that run (0x57, 0x58), so
    // they fall through to the table; "F13" falls through too and finds no entry.
    if (number >= 1 && number <= 10) return plain(static_cast<std::uint8_t>(0x3A + number));
  }
  for (const Entry& e : kKeys) {
    if (e.code == code) return e.key;
  }
  return std::nullopt;
}

}  // namespace host::web
