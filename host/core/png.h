// 8-bit indexed PNG pictures: a byte per pixel and a palette of 256 RGB colours.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct IndexedImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;             // width x height palette indices, top row first
  std::array<std::uint8_t, 256 * 3> palette{};  // 8-bit R, G, B per entry
};

// `image` as the bytes of an 8-bit indexed PNG with all 256 palette entries; nothing (and
// `error` set) when it cannot be encoded.
std::optional<std::vector<unsigned char>> encode_indexed_png(const IndexedImage& image,
                                                             std::string& error);

// Writes `image` as an 8-bit indexed PNG, complete or not at all (shell::OutputFile). Returns
// what went wrong ("PATH: what is wrong"), or an empty string.
std::string write_indexed_png(const std::filesystem::path& path, const IndexedImage& image);

// Reads an indexed PNG back; nothing if the file is missing, unreadable or not indexed.
std::optional<IndexedImage> read_indexed_png(const std::filesystem::path& path);

}  // namespace host
