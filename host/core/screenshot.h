// Screenshots of scanned-out frames: every pixel the frame-buffer byte, the palette the colour
// registers scaled from 6 to 8 bits.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "host/core/png.h"
#include "pc/machine.h"

namespace host {

inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 200;

// A colour register's 6-bit value as 8 bits: v * 255 / 63, rounded.
constexpr std::uint8_t dac_to_8bit(std::uint8_t v) {
  return static_cast<std::uint8_t>(((v & 0x3F) * 255 + 31) / 63);
}

// The 256 colour registers of a frame as 8-bit RGB.
std::array<std::uint8_t, 256 * 3> palette_rgb8(const pc::Frame& frame);

// The picture of a graphics frame (320 x 200).
IndexedImage frame_image(const pc::Frame& frame);

// A graphics frame as the bytes of an indexed PNG; nothing (and `error` set) when it cannot be
// encoded.
std::optional<std::vector<unsigned char>> encode_frame_png(const pc::Frame& frame,
                                                           std::string& error);

// Writes a graphics frame as an indexed PNG; returns what went wrong, or an empty string.
std::string save_frame_png(const std::filesystem::path& path, const pc::Frame& frame);

}  // namespace host
