#include "host/sdl/gamepads.h"

namespace host::sdl {

namespace {

constexpr std::array<ScanCode, 4> kArrowKeys = {scan::kUp, scan::kDown, scan::kLeft, scan::kRight};

}  // namespace

Gamepads::~Gamepads() {
  for (auto& [id, pad] : pads_) SDL_GameControllerClose(pad.controller);
}

void Gamepads::on_event(const SDL_Event& e) {
  switch (e.type) {
    case SDL_CONTROLLERDEVICEADDED:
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
          pad.dpad[kUp] = down;
          break;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
          pad.dpad[kDown] = down;
          break;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
          pad.dpad[kLeft] = down;
          break;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
          pad.dpad[kRight] = down;
          break;
        case SDL_CONTROLLER_BUTTON_A:
          if (down) type(scan::kEnter);
          return;
        case SDL_CONTROLLER_BUTTON_START:
          if (down) type(scan::kSpace);
          return;
        case SDL_CONTROLLER_BUTTON_B:
        case SDL_CONTROLLER_BUTTON_BACK:
          if (down) type(scan::kEscape);
          return;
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
    SDL_GameControllerClose(controller);
    return;
  }
  pads_[id].controller = controller;
}

void Gamepads::close(SDL_JoystickID id) {
  const auto it = pads_.find(id);
  if (it == pads_.end()) return;
  Pad& pad = it->second;
  pad.dpad = {};
  pad.stick = {};
  update(pad);
  SDL_GameControllerClose(pad.controller);
  pads_.erase(it);
}

void Gamepads::update(Pad& pad) {
  for (int a = 0; a < kArrows; ++a) {
    const bool want = pad.dpad[a] || pad.stick[a];
    if (want == pad.held[a]) continue;
    pad.held[a] = want;
    hold(static_cast<Arrow>(a), want);
  }
}

void Gamepads::hold(Arrow arrow, bool down) {
  int& holders = holders_[arrow];
  if (down && holders++ == 0) sink_(kArrowKeys[arrow], true);
  if (!down && --holders == 0) sink_(kArrowKeys[arrow], false);
}

void Gamepads::type(ScanCode key) {
  sink_(key, true);
  sink_(key, false);
}

}  // namespace host::sdl
