// The window: the 320x200 screen shown at 4:3 in the largest 4:3 area of the window (or of the
// screen, full screen), scaled as host/core/scaling.h describes, a black field around it;
// resizable, full screen on request. The text screen (640x400) is shown in the same way.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/core/scaling.h"
#include "pc/machine.h"

namespace host::sdl {

inline constexpr int kLogicalWidth = 320;
inline constexpr int kLogicalHeight = 240;  // 200 lines shown at 4:3

// SDL's video and game controller subsystems for the life of the object; on the main thread.
class Video {
 public:
  Video();
  ~Video();
  Video(const Video&) = delete;
  Video& operator=(const Video&) = delete;
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }

 private:
  bool ok_ = false;
  std::string error_;
};

class Window {
 public:
  // A window of `scale` x 320x240 pixels, or the largest scale that fits in the display's
  // usable area; nothing (and `error` set) when none can be opened.
  static std::unique_ptr<Window> open(int scale, std::string& error,
                                      Scaling scaling = Scaling::sharp);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Draws `frame` (mode 13h, or the text screen with its font, colours and cursor) and shows it.
  void show(const pc::Frame& frame);
  // Draws the last frame again (after a resize or an expose) and shows it.
  void redraw();
  // A window event: redraws when the window needs it (shown, exposed, resized), and brings a
  // window resized below 320x240 back to that size.
  void on_window_event(const SDL_WindowEvent& e);
  // Draws the last frame into the back buffer without showing it.
  void draw();
  // The back buffer as 0xAARRGGBB pixels, after draw(); `width` and `height` receive its size.
  std::vector<std::uint32_t> read_pixels(int& width, int& height);
  void toggle_fullscreen();
  void set_scaling(Scaling scaling) { scaling_ = scaling; }
  SDL_Window* handle() { return window_; }

 private:
  Window(SDL_Window* window, SDL_Renderer* renderer, SDL_Texture* texture,
         SDL_Texture* text_texture, Scaling scaling);
  void upload(const pc::Frame& frame);
  // `source` enlarged `px` x `py` times with nearest-neighbour, in a texture kept for the next
  // frame; null when the renderer cannot draw into a texture.
  SDL_Texture* prescaled(SDL_Texture* source, int source_w, int source_h, int px, int py);

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;       // 320x200, mode 13h
  SDL_Texture* text_texture_ = nullptr;  // 640x400, the text screen
  SDL_Texture* prescaled_ = nullptr;     // the source at whole multiples, for sharp scaling
  int prescaled_w_ = 0;
  int prescaled_h_ = 0;
  Scaling scaling_ = Scaling::sharp;
  std::vector<std::uint32_t> rgb_;       // the last graphics frame as texture pixels
  std::vector<std::uint32_t> text_rgb_;  // the last text frame as texture pixels
  bool fullscreen_ = false;
  bool graphics_ = false;  // the last frame shown was in mode 13h
};

}  // namespace host::sdl
