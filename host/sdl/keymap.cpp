/*
 * Turns a host key, named by its physical position, into the set-1 code a PC keyboard sends for
 * that position. Runs of neighbouring keys are computed by offset; the rest go through a switch
 * that also marks the keys with an E0h prefix. pc_key keeps no state of its own, and a caller has
 * to test for an empty result before using the code.
 */
#include "host/sdl/keymap.h"

namespace host::sdl {

std::optional<ScanCode> pc_key(SDL_Scancode key) {
  if (key >= SDL_SCANCODE_A && key <= SDL_SCANCODE_Z) {
    // Set-1 letter codes follow the keyboard's rows, not the alphabet, so they cannot be counted
    // up from A as the ranges below are. Only the letter is computed here: SDL_SCANCODE_C is two
    // past A and gives 'c'.
    return letter_key(static_cast<char>('a' + (key - SDL_SCANCODE_A)));
  }
  // SDL numbers 0 after 9, as on the key row, so one offset covers all ten keys: 0 lies nine past
  // 1 and gives 02h + 9 = 0Bh.
  if (key >= SDL_SCANCODE_1 && key <= SDL_SCANCODE_0) {  // 1..9, 0: codes 02h..0Bh
    return ScanCode{static_cast<std::uint8_t>(0x02 + (key - SDL_SCANCODE_1))};
  }
  // The run has to stop at F10, which gives 3Bh + 9 = 44h: the next code, 45h, is Num Lock's, so
  // F11 and F12 are cases of the switch.
  if (key >= SDL_SCANCODE_F1 && key <= SDL_SCANCODE_F10) {  // codes 3Bh..44h
    return ScanCode{static_cast<std::uint8_t>(0x3B + (key - SDL_SCANCODE_F1))};
  }
  // The flag separates keys that share a code: 48h is keypad 8 when plain and the up arrow when
  // grey.
  const auto plain = [](std::uint8_t code) { return ScanCode{code, false}; };
  const auto grey = [](std::uint8_t code) { return ScanCode{code, true}; };
  switch (key) {
    case SDL_SCANCODE_ESCAPE:
      return plain(0x01);
    case SDL_SCANCODE_MINUS:
      return plain(0x0C);
    case SDL_SCANCODE_EQUALS:
      return plain(0x0D);
    case SDL_SCANCODE_BACKSPACE:
      return plain(0x0E);
    case SDL_SCANCODE_TAB:
      return plain(0x0F);
    case SDL_SCANCODE_LEFTBRACKET:
      return plain(0x1A);
    case SDL_SCANCODE_RIGHTBRACKET:
      return plain(0x1B);
    case SDL_SCANCODE_RETURN:
      return plain(0x1C);
    case SDL_SCANCODE_LCTRL:
      return plain(0x1D);
    case SDL_SCANCODE_SEMICOLON:
      return plain(0x27);
    case SDL_SCANCODE_APOSTROPHE:
      return plain(0x28);
    case SDL_SCANCODE_GRAVE:
      return plain(0x29);
    case SDL_SCANCODE_LSHIFT:
      return plain(0x2A);
    case SDL_SCANCODE_BACKSLASH:
      return plain(0x2B);
    case SDL_SCANCODE_NONUSBACKSLASH:
      return plain(0x56);
    case SDL_SCANCODE_COMMA:
      return plain(0x33);
    case SDL_SCANCODE_PERIOD:
      return plain(0x34);
    case SDL_SCANCODE_SLASH:
      return plain(0x35);
    case SDL_SCANCODE_RSHIFT:
      return plain(0x36);
    case SDL_SCANCODE_KP_MULTIPLY:
      return plain(0x37);
    case SDL_SCANCODE_LALT:
      return plain(0x38);
    case SDL_SCANCODE_SPACE:
      return plain(0x39);
    case SDL_SCANCODE_CAPSLOCK:
      return plain(0x3A);
    case SDL_SCANCODE_NUMLOCKCLEAR:
      return plain(0x45);
    case SDL_SCANCODE_SCROLLLOCK:
      return plain(0x46);
    case SDL_SCANCODE_KP_7:
      return plain(0x47);
    case SDL_SCANCODE_KP_8:
      return plain(0x48);
    case SDL_SCANCODE_KP_9:
      return plain(0x49);
    case SDL_SCANCODE_KP_MINUS:
      return plain(0x4A);
    case SDL_SCANCODE_KP_4:
      return plain(0x4B);
    case SDL_SCANCODE_KP_5:
      return plain(0x4C);
    case SDL_SCANCODE_KP_6:
      return plain(0x4D);
    case SDL_SCANCODE_KP_PLUS:
      return plain(0x4E);
    case SDL_SCANCODE_KP_1:
      return plain(0x4F);
    case SDL_SCANCODE_KP_2:
      return plain(0x50);
    case SDL_SCANCODE_KP_3:
      return plain(0x51);
    case SDL_SCANCODE_KP_0:
      return plain(0x52);
    case SDL_SCANCODE_KP_PERIOD:
      return plain(0x53);
    case SDL_SCANCODE_F11:
      return plain(0x57);
    case SDL_SCANCODE_F12:
      return plain(0x58);
    // The grey keys: sent after an E0h prefix.
    case SDL_SCANCODE_KP_ENTER:
      return grey(0x1C);
    case SDL_SCANCODE_RCTRL:
      return grey(0x1D);
    case SDL_SCANCODE_KP_DIVIDE:
      return grey(0x35);
    case SDL_SCANCODE_RALT:
      return grey(0x38);
    case SDL_SCANCODE_HOME:
      return grey(0x47);
    case SDL_SCANCODE_UP:
      return grey(0x48);
    case SDL_SCANCODE_PAGEUP:
      return grey(0x49);
    case SDL_SCANCODE_LEFT:
      return grey(0x4B);
    case SDL_SCANCODE_RIGHT:
      return grey(0x4D);
    case SDL_SCANCODE_END:
      return grey(0x4F);
    case SDL_SCANCODE_DOWN:
      return grey(0x50);
    case SDL_SCANCODE_PAGEDOWN:
      return grey(0x51);
    case SDL_SCANCODE_INSERT:
      return grey(0x52);
    case SDL_SCANCODE_DELETE:
      return grey(0x53);
    // Print Screen and Pause end up here, among others.
    default:
      return std::nullopt;
  }
}

}  // namespace host::sdl
