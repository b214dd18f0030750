/*
 * Turns controller events into key presses and releases on the sink. Each event changes the wished
 * state of one pad, in `buttons` or `stick`, and `update` compares the two with `held` and passes
 * only the differences to `hold`. `hold` counts the pads behind each key in `holders_`, so the
 * sink hears only the first press and the last release. The counts stay right only while every
 * change of `held` goes through `update`.
 */
#include "host/sdl/gamepads.h"

namespace host::sdl {

namespace {

// Indexed by `Key` in `hold`, so the order here must follow that enum.
constexpr std::array<ScanCode, 7> kKeyCodes = {
    scan::kUp, scan::kDown, scan::kLeft, scan::kRight, scan::kEnter, scan::kSpace, scan::kEscape};

}  // namespace

Gamepads::~Gamepads() {
  for (auto& [id, pad] : pads_) SDL_GameControllerClose(pad.controller);
}

void Gamepads::on_event(const SDL_Event& e) {
  switch (e.type) {
    case SDL_CONTROLLERDEVICEADDED:
      // For an added device `which` is a device index, while for a removed one and in button and
      // axis events it is the instance id that keys `pads_`.
      open(e.cdevice.which);
      break;
    case SDL_CONTROLLERDEVICEREMOVED:
      close(e.cdevice.which);
      break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      const auto it = pads_.find(e.cbutton.which);
      if (it == pads_.end()) return;
      Pad& pad = it->second;
      const bool down = e.type == SDL_CONTROLLERBUTTONDOWN;
      switch (e.cbutton.button) {
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
          pad.buttons[kUp] = down;
          break;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
          pad.buttons[kDown] = down;
          break;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
          pad.buttons[kLeft] = down;
          break;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
          pad.buttons[kRight] = down;
          break;
        case SDL_CONTROLLER_BUTTON_A:
          pad.buttons[kEnter] = down;
          break;
        case SDL_CONTROLLER_BUTTON_START:
          pad.buttons[kSpace] = down;
          break;
        case SDL_CONTROLLER_BUTTON_B:
        case SDL_CONTROLLER_BUTTON_BACK: {
          // Either holds Escape; it is let go when neither is held.
          const SDL_GameControllerButton other = e.cbutton.button == SDL_CONTROLLER_BUTTON_B
                                                     ? SDL_CONTROLLER_BUTTON_BACK
                                                     : SDL_CONTROLLER_BUTTON_B;
          pad.buttons[kEscape] = down || SDL_GameControllerGetButton(pad.controller, other) != 0;
          break;
        }
        default:
          return;
      }
      update(pad);
      break;
    }
    case SDL_CONTROLLERAXISMOTION: {
      const auto it = pads_.find(e.caxis.which);
      if (it == pads_.end()) return;
      Pad& pad = it->second;
      const int v = e.caxis.value;
      if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) {
        // Both directions are set from each reading: at 20000 right is held and left is not, and
        // at exactly 12000 neither is. A jump from one side to the other thus releases the old key
        // in the same `update`.
        pad.stick[kLeft] = v < -kDeadZone;
        pad.stick[kRight] = v > kDeadZone;
      } else if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) {
        pad.stick[kUp] = v < -kDeadZone;
        pad.stick[kDown] = v > kDeadZone;
      } else {
        return;
      }
      update(pad);
      break;
    }
    default:
      break;
  }
}

void Gamepads::open(int device_index) {
  SDL_GameController* controller = SDL_GameControllerOpen(device_index);
  if (controller == nullptr) return;
  const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
  if (pads_.count(id) > 0) {  // already open (a pad present at start is announced too)
    // SDL counts the opens of a controller, so this gives back only the extra one.
    SDL_GameControllerClose(controller);
    return;
  }
  pads_[id].controller = controller;
}

void Gamepads::close(SDL_JoystickID id) {
  const auto it = pads_.find(id);
  if (it == pads_.end()) return;
  Pad& pad = it->second;
  // Cleared and passed through `update` before the erase, so that the keys are released and
  // `holders_` drops this pad's share.
  pad.buttons = {};
  pad.stick = {};
  update(pad);
  SDL_GameControllerClose(pad.controller);
  pads_.erase(it);
}

void Gamepads::update(Pad& pad) {
  for (int k = 0; k < kKeys; ++k) {
    const bool want = pad.buttons[k] || pad.stick[k];
    if (want == pad.held[k]) continue;
    pad.held[k] = want;
    hold(static_cast<Key>(k), want);
  }
}

void Gamepads::hold(Key key, bool down) {
  int& holders = holders_[key];
  // With two pads on one key the count goes 0, 1, 2, 1, 0: the sink gets a press at the first step
  // and a release at the last.
  if (down && holders++ == 0) sink_(kKeyCodes[key], true);
  if (!down && --holders == 0) sink_(kKeyCodes[key], false);
}

}  // namespace host::sdl
