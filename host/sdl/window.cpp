/*
 * Opens the SDL window and draws the machine's frames in it. `show` converts a frame to ARGB
 * pixels and uploads them to the graphics or the text texture, then `redraw` has `draw` compose
 * the picture and presents it. The textures keep the last frame, so resizes, exposes and full
 * screen changes need no new one. `Video` must be made before a `Window` and outlive it, since its
 * destructor shuts SDL down.
 */
#include "host/sdl/window.h"

#include <algorithm>

#include "host/core/screenshot.h"
#include "host/core/text_screen.h"

namespace host::sdl {

namespace {
constexpr const char* kTitle = "walkdemo";
// Added to the window's size in `open` to decide whether the real frame has to be measured at all.
constexpr int kFrameAllowance = 64;  // more than a window manager's frame takes
// 20 waits of 10 ms: opening is held up by about 200 ms at most when no frame size is reported.
constexpr int kFrameWaits = 20;
constexpr int kFrameWaitMs = 10;
}  // namespace

Video::Video() {
  // Ctrl+C belongs to the run's own handling (host/native/ender.h), not to SDL.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    error_ = SDL_GetError();
    return;
  }
  ok_ = true;
  // Pads keep working while another window has the focus; a pad that cannot be had leaves the
  // window to the keyboard (SDL_GAMECONTROLLERCONFIG and its _FILE add to SDL's mappings).
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
}

Video::~Video() {
  if (ok_) SDL_Quit();
}

std::unique_ptr<Window> Window::open(int scale, std::string& error, Scaling scaling) {
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  // Never larger than the display's usable area (without its panels and docks).
  SDL_Rect usable{0, 0, 0, 0};
  // A zero width marks the area as unknown and turns off both frame checks below.
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = {0, 0, 0, 0};
  const Size size = window_size(scale, usable.w, usable.h);
  SDL_Window* window =
      SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w, size.h,
                       SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window) {
    error = SDL_GetError();
    return nullptr;
  }
  SDL_SetWindowMinimumSize(window, kLogicalWidth, kLogicalHeight);
  // The window manager's frame counts against the area too; it is known a moment after the
  // window is shown, so it is waited for only when the window comes near the area's edges.
  int top = 0, left = 0, bottom = 0, right = 0;
  // For a 1280x960 window in a 1920x1080 area, 960 + 64 = 1024 fits and nothing is waited for; in
  // an area 1000 high it does not, and the frame is measured.
  if (usable.w > 0 &&
      (size.w + kFrameAllowance > usable.w || size.h + kFrameAllowance > usable.h)) {
    for (int i = 0; i < kFrameWaits; ++i) {
      SDL_PumpEvents();
      // The call can succeed with all sizes still zero before the window manager has answered, so
      // success alone does not end the wait.
      if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) == 0 && top + left > 0) {
        break;
      }
      SDL_Delay(kFrameWaitMs);
    }
  }
  if (usable.w > 0 && (size.w + left + right > usable.w || size.h + top + bottom > usable.h)) {
    const Size framed = window_size(scale, usable.w - left - right, usable.h - top - bottom);
    SDL_SetWindowSize(window, framed.w, framed.h);
    SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  }
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
  // Without a usable accelerated driver the picture is drawn in software.
  if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer) {
    error = SDL_GetError();
    SDL_DestroyWindow(window);
    return nullptr;
  }
  SDL_Texture* texture = SDL_CreateTexture(
      renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kScreenWidth, kScreenHeight);
  SDL_Texture* text_texture =
      texture ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                  kTextWidth, kTextHeight)
              : nullptr;
  // The text texture is tried only after the first one succeeded, so this one test covers both
  // failures. The error is copied before the clean-up calls can replace it.
  if (!text_texture) {
    error = SDL_GetError();
    if (texture) SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    return nullptr;
  }
  return std::unique_ptr<Window>(new Window(window, renderer, texture, text_texture, scaling));
}

Window::Window(SDL_Window* window, SDL_Renderer* renderer, SDL_Texture* texture,
               SDL_Texture* text_texture, Scaling scaling)
    : window_(window),
      renderer_(renderer),
      texture_(texture),
      text_texture_(text_texture),
      scaling_(scaling),
      rgb_(static_cast<std::size_t>(kScreenWidth) * kScreenHeight, 0xFF000000u),
      text_rgb_(static_cast<std::size_t>(kTextWidth) * kTextHeight, 0xFF000000u) {
  // `graphics_` starts false, so the first `redraw` shows the text texture, which needs its black
  // pixels by then.
  SDL_UpdateTexture(text_texture_, nullptr, text_rgb_.data(), kTextWidth * 4);
  redraw();
}

// Textures go before the renderer that made them, and the renderer before its window.
Window::~Window() {
  if (prescaled_) SDL_DestroyTexture(prescaled_);
  SDL_DestroyTexture(text_texture_);
  SDL_DestroyTexture(texture_);
  SDL_DestroyRenderer(renderer_);
  SDL_DestroyWindow(window_);
}

void Window::upload(const pc::Frame& frame) {
  if (frame.graphics) {
    // The palette is packed into 256 ready pixels once, so each screen pixel costs one lookup. Red
    // 255, green 128, blue 0 becomes 0xFFFF8000.
    const auto palette = palette_rgb8(frame);
    std::uint32_t colours[256];
    for (int i = 0; i < 256; ++i) {
      colours[i] = 0xFF000000u | std::uint32_t{palette[i * 3]} << 16 |
                   std::uint32_t{palette[i * 3 + 1]} << 8 | palette[i * 3 + 2];
    }
    // Bounds the copy by both buffers; a shorter frame leaves the rest of the earlier picture in
    // place.
    const std::size_t n = std::min(frame.pixels.size(), rgb_.size());
    for (std::size_t i = 0; i < n; ++i) rgb_[i] = colours[frame.pixels[i]];
    SDL_UpdateTexture(texture_, nullptr, rgb_.data(), kScreenWidth * 4);
  } else {
    render_text(frame, text_rgb_);
    SDL_UpdateTexture(text_texture_, nullptr, text_rgb_.data(), kTextWidth * 4);
  }
}

SDL_Texture* Window::prescaled(SDL_Texture* source, int source_w, int source_h, int px, int py) {
  if (!SDL_RenderTargetSupported(renderer_)) return nullptr;
  const int w = source_w * px, h = source_h * py;
  // The texture is made anew only when its size changes, as after a resize or a switch between
  // text and graphics. A 320x200 source at 3 x 3 needs 960x600.
  if (!prescaled_ || prescaled_w_ != w || prescaled_h_ != h) {
    if (prescaled_) SDL_DestroyTexture(prescaled_);
    prescaled_ =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
    prescaled_w_ = prescaled_ ? w : 0;
    prescaled_h_ = prescaled_ ? h : 0;
    if (!prescaled_) return nullptr;
  }
  // Nearest keeps each source pixel a solid block; `draw` may then smooth only the last step to
  // the final size.
  SDL_SetTextureScaleMode(source, SDL_ScaleModeNearest);
  if (SDL_SetRenderTarget(renderer_, prescaled_) != 0) return nullptr;
  SDL_RenderCopy(renderer_, source, nullptr, nullptr);
  // Back to the window's own buffer; otherwise the clear and copy in `draw` would land in this
  // texture.
  SDL_SetRenderTarget(renderer_, nullptr);
  return prescaled_;
}

void Window::draw() {
  int out_w = 0, out_h = 0;
  SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
  SDL_Texture* source = graphics_ ? texture_ : text_texture_;
  const int source_w = graphics_ ? kScreenWidth : kTextWidth;
  const int source_h = graphics_ ? kScreenHeight : kTextHeight;
  const Placement p = place_picture(scaling_, out_w, out_h, source_w, source_h);
  SDL_Texture* shown = source;
  if (p.prescale_x > 1 || p.prescale_y > 1) {
    // When no enlarged texture can be had, the source itself is stretched to the same rectangle.
    if (SDL_Texture* big = prescaled(source, source_w, source_h, p.prescale_x, p.prescale_y)) {
      shown = big;
    }
  }
  // Set on every draw, because `prescaled` changes the source's mode and the placement can change
  // with the window's size.
  SDL_SetTextureScaleMode(shown, p.linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  // Paints the field around the picture, and is needed each time since the back buffer's contents
  // are not kept after a present.
  SDL_RenderClear(renderer_);
  const SDL_Rect dst{p.picture.x, p.picture.y, p.picture.w, p.picture.h};
  SDL_RenderCopy(renderer_, shown, nullptr, &dst);
}

void Window::show(const pc::Frame& frame) {
  // Set before `redraw`, as `draw` chooses the texture and its size by it.
  graphics_ = frame.graphics;
  upload(frame);
  redraw();
}

void Window::redraw() {
  draw();
  SDL_RenderPresent(renderer_);
}

// Call it after `draw` and before anything presents, because the buffer's contents are undefined
// after that.
std::vector<std::uint32_t> Window::read_pixels(int& width, int& height) {
  SDL_GetRendererOutputSize(renderer_, &width, &height);
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
  SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), width * 4);
  return pixels;
}

void Window::on_window_event(const SDL_WindowEvent& e) {
  switch (e.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      // Some window managers let a client's request through below the minimum size.
      if (!fullscreen_ && (e.data1 < kLogicalWidth || e.data2 < kLogicalHeight)) {
        // Each side is raised on its own: 200x500 becomes 320x500.
        SDL_SetWindowSize(window_, std::max(e.data1, kLogicalWidth),
                          std::max(e.data2, kLogicalHeight));
      }
      redraw();
      break;
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
      redraw();
      break;
    default:
      break;
  }
}

void Window::toggle_fullscreen() {
  fullscreen_ = !fullscreen_;
  // The desktop kind of full screen keeps the display's mode and resizes the window to it. With
  // `fullscreen_` set, `on_window_event` leaves the size alone.
  SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  redraw();
}

}  // namespace host::sdl
