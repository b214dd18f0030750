#include "host/sdl/window.h"

#include <algorithm>

#include "host/screenshot.h"
#include "host/text_screen.h"

namespace host::sdl {

namespace {
constexpr const char* kTitle = "walkdemo";
}  // namespace

Video::Video() {
  // Ctrl+C belongs to the run's own handling (host/ender.h), not to SDL.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    error_ = SDL_GetError();
    return;
  }
  ok_ = true;
}

Video::~Video() {
  if (ok_) SDL_Quit();
}

std::unique_ptr<Window> Window::open(int scale, std::string& error) {
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_Window* window = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        kLogicalWidth * scale, kLogicalHeight * scale,
                                        SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window) {
    error = SDL_GetError();
    return nullptr;
  }
  SDL_SetWindowMinimumSize(window, kLogicalWidth, kLogicalHeight);
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
  if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer) {
    error = SDL_GetError();
    SDL_DestroyWindow(window);
    return nullptr;
  }
  SDL_RenderSetLogicalSize(renderer, kLogicalWidth, kLogicalHeight);
  SDL_RenderSetIntegerScale(renderer, SDL_TRUE);
  SDL_Texture* texture = SDL_CreateTexture(
      renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kScreenWidth, kScreenHeight);
  SDL_Texture* text_texture =
      texture ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                  kTextWidth, kTextHeight)
              : nullptr;
  if (!text_texture) {
    error = SDL_GetError();
    if (texture) SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    return nullptr;
  }
  // 400 lines over 480 and 640 columns over a width that need not be a multiple: blended
  // rather than with uneven dropped or doubled pixel columns.
  SDL_SetTextureScaleMode(text_texture, SDL_ScaleModeLinear);
  return std::unique_ptr<Window>(new Window(window, renderer, texture, text_texture));
}

Window::Window(SDL_Window* window, SDL_Renderer* renderer, SDL_Texture* texture,
               SDL_Texture* text_texture)
    : window_(window),
      renderer_(renderer),
      texture_(texture),
      text_texture_(text_texture),
      rgb_(static_cast<std::size_t>(kScreenWidth) * kScreenHeight, 0xFF000000u),
      text_rgb_(static_cast<std::size_t>(kTextWidth) * kTextHeight, 0xFF000000u) {
  SDL_UpdateTexture(text_texture_, nullptr, text_rgb_.data(), kTextWidth * 4);
  redraw();
}

Window::~Window() {
  SDL_DestroyTexture(text_texture_);
  SDL_DestroyTexture(texture_);
  SDL_DestroyRenderer(renderer_);
  SDL_DestroyWindow(window_);
}

void Window::upload(const pc::Frame& frame) {
  if (frame.graphics) {
    const auto palette = palette_rgb8(frame);
    std::uint32_t colours[256];
    for (int i = 0; i < 256; ++i) {
      colours[i] = 0xFF000000u | std::uint32_t{palette[i * 3]} << 16 |
                   std::uint32_t{palette[i * 3 + 1]} << 8 | palette[i * 3 + 2];
    }
    const std::size_t n = std::min(frame.pixels.size(), rgb_.size());
    for (std::size_t i = 0; i < n; ++i) rgb_[i] = colours[frame.pixels[i]];
    SDL_UpdateTexture(texture_, nullptr, rgb_.data(), kScreenWidth * 4);
  } else {
    render_text(frame, text_rgb_);
    SDL_UpdateTexture(text_texture_, nullptr, text_rgb_.data(), kTextWidth * 4);
  }
}

void Window::draw() {
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, graphics_ ? texture_ : text_texture_, nullptr, nullptr);
}

void Window::show(const pc::Frame& frame) {
  graphics_ = frame.graphics;
  upload(frame);
  redraw();
}

void Window::redraw() {
  draw();
  SDL_RenderPresent(renderer_);
}

std::vector<std::uint32_t> Window::read_pixels(int& width, int& height) {
  SDL_GetRendererOutputSize(renderer_, &width, &height);
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
  // The logical size would clip the read to the viewport; read the whole output.
  SDL_RenderSetLogicalSize(renderer_, 0, 0);
  SDL_RenderSetViewport(renderer_, nullptr);
  SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), width * 4);
  SDL_RenderSetLogicalSize(renderer_, kLogicalWidth, kLogicalHeight);
  return pixels;
}

void Window::toggle_fullscreen() {
  fullscreen_ = !fullscreen_;
  SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  redraw();
}

}  // namespace host::sdl
