/*
 * Turns a scanned-out frame into an indexed image, keeping its pixel bytes and widening its
 * palette to 8 bits.
 */
#include "host/core/screenshot.h"

#include <algorithm>

namespace host {

std::array<std::uint8_t, 256 * 3> palette_rgb8(const pc::Frame& frame) {
  std::array<std::uint8_t, 256 * 3> rgb{};
  const std::size_t n = std::min(frame.palette.size(), rgb.size());
  for (std::size_t i = 0; i < n; ++i) rgb[i] = dac_to_8bit(frame.palette[i]);
  return rgb;
}

IndexedImage frame_image(const pc::Frame& frame) {
  IndexedImage image;
  image.width = kScreenWidth;
  image.height = kScreenHeight;
  // Filled with index 0 first, so a frame with fewer than 64000 bytes leaves the rest 0; a longer
  // one is cut.
  image.pixels.assign(static_cast<std::size_t>(kScreenWidth) * kScreenHeight, 0);
  std::copy_n(frame.pixels.begin(), std::min(frame.pixels.size(), image.pixels.size()),
              image.pixels.begin());
  image.palette = palette_rgb8(frame);
  return image;
}

}  // namespace host
