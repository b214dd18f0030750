// Game controllers (SDL's game controller interface, with its mapping database): the d-pad and
// the left stick hold the arrow keys, A holds Enter and Start space (the start screen's keys),
// B and Back Escape, each as long as it is held. A pad plugged in while the program runs works
// at once; one unplugged releases every key it held. Keys held by several pads (or by two
// controls of one) are pressed once and released when the last lets go.
#pragma once

#include <SDL.h>

#include <array>
#include <functional>
#include <map>

#include "host/core/keys.h"

namespace host::sdl {

class Gamepads {
 public:
  // Where the pads' keys go: a press (true) or a release (false) of a key.
  using KeySink = std::function<void(ScanCode key, bool press)>;
  // The left stick's dead zone: a direction counts beyond this much of the axis' travel.
  static constexpr int kDeadZone = 12000;  // of 32767

  explicit Gamepads(KeySink sink) : sink_(std::move(sink)) {}
  ~Gamepads();  // closes the pads (the keys they hold stay with the run, which has ended)
  Gamepads(const Gamepads&) = delete;
  Gamepads& operator=(const Gamepads&) = delete;

  // Takes the controller events (added, removed, buttons, axes); ignores the others.
  void on_event(const SDL_Event& e);
  // The pads open.
  int count() const { return static_cast<int>(pads_.size()); }

 private:
  // The keys a pad holds: the arrows, then Enter, space and Escape.
  enum Key { kUp, kDown, kLeft, kRight, kEnter, kSpace, kEscape, kKeys };
  struct Pad {
    SDL_GameController* controller = nullptr;
    std::array<bool, kKeys> buttons{};  // held by the d-pad and the buttons
    std::array<bool, kKeys> stick{};    // held by the left stick
    std::array<bool, kKeys> held{};     // what this pad holds down
  };

  void open(int device_index);
  void close(SDL_JoystickID id);
  // Presses and releases keys so that the pad holds what its buttons and stick say.
  void update(Pad& pad);
  void hold(Key key, bool down);

  KeySink sink_;
  std::map<SDL_JoystickID, Pad> pads_;
  std::array<int, kKeys> holders_{};  // pads holding each key
};

}  // namespace host::sdl
