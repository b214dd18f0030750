// Game controllers (SDL's game controller interface, with its mapping database): the d-pad and
// the left stick hold the arrow keys as long as they are held, A types Enter and Start space
// (the start screen's keys), B and Back type Escape. A pad plugged in while the program runs
// works at once; one unplugged releases every key it held.
#pragma once

#include <SDL.h>

#include <array>
#include <functional>
#include <map>

#include "host/keys.h"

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
  enum Arrow { kUp, kDown, kLeft, kRight, kArrows };
  struct Pad {
    SDL_GameController* controller = nullptr;
    std::array<bool, kArrows> dpad{};
    std::array<bool, kArrows> stick{};
    std::array<bool, kArrows> held{};  // the arrows this pad holds down
  };

  void open(int device_index);
  void close(SDL_JoystickID id);
  // Presses and releases the arrows so that the pad holds what its d-pad and stick say.
  void update(Pad& pad);
  void hold(Arrow arrow, bool down);
  void type(ScanCode key);

  KeySink sink_;
  std::map<SDL_JoystickID, Pad> pads_;
  std::array<int, kArrows> holders_{};  // pads holding each arrow
};

}  // namespace host::sdl
