/*
 * Converts between palette pictures and PNG data through libpng's simplified interface. Writing
 * encodes the whole picture in memory before the file is touched, so an encoding error leaves the
 * path alone. Reading accepts palette files only and gives no reason when it refuses one.
 */
#include "host/core/png.h"

#include <png.h>

#include <cstring>

#include "shell/output_file.h"

namespace host {

namespace {

// libpng's simplified interface, released on every path.
struct PngImage {
  // Zeroed before use, so that png_image_free finds no state to release if no call got as far as
  // making any. A copy would free the same state twice, hence the deleted copies.
  png_image image;
  PngImage() {
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
  }
  ~PngImage() { png_image_free(&image); }
  PngImage(const PngImage&) = delete;
  PngImage& operator=(const PngImage&) = delete;
};

}  // namespace

std::optional<std::vector<unsigned char>> encode_indexed_png(const IndexedImage& image,
                                                             std::string& error) {
  // Widened before multiplying, so that large sizes do not overflow int; the sign is checked next.
  const auto count = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
  if (image.width <= 0 || image.height <= 0 || image.pixels.size() != count) {
    error = "picture size and pixel count differ";
    return std::nullopt;
  }
  PngImage png;
  png.image.width = static_cast<png_uint_32>(image.width);
  png.image.height = static_cast<png_uint_32>(image.height);
  png.image.format = PNG_FORMAT_RGB_COLORMAP;
  png.image.colormap_entries = 256;  // 256 entries: libpng writes 8 bits per pixel
  // The first call measures, the second writes.
  png_alloc_size_t size = 0;
  // With a null buffer libpng only stores the size needed. The row stride equals the width, since
  // a pixel is one palette index byte.
  if (!png_image_write_to_memory(&png.image, nullptr, &size, 0, image.pixels.data(), image.width,
                                 image.palette.data())) {
    error = png.image.message;
    return std::nullopt;
  }
  std::vector<unsigned char> bytes(size);
  if (!png_image_write_to_memory(&png.image, bytes.data(), &size, 0, image.pixels.data(),
                                 image.width, image.palette.data())) {
    error = png.image.message;
    return std::nullopt;
  }
  bytes.resize(size);
  return bytes;
}

std::string write_indexed_png(const std::filesystem::path& path, const IndexedImage& image) {
  std::string error;
  const auto bytes = encode_indexed_png(image, error);
  // Encoding errors do not name the file, so the path is put in front here.
  if (!bytes) return path.string() + ": " + error;
  if (!shell::write_whole_file(path, *bytes, error)) return error;
  return {};
}

std::optional<IndexedImage> read_indexed_png(const std::filesystem::path& path) {
  PngImage png;
  if (!png_image_begin_read_from_file(&png.image, path.c_str())) return std::nullopt;
  // Must be tested before the next line overwrites the format found in the file.
  if ((png.image.format & PNG_FORMAT_FLAG_COLORMAP) == 0) return std::nullopt;
  png.image.format = PNG_FORMAT_RGB_COLORMAP;
  IndexedImage out;
  out.width = static_cast<int>(png.image.width);
  out.height = static_cast<int>(png.image.height);
  // One byte per pixel in this format: 320 x 200 gives 64000.
  out.pixels.resize(PNG_IMAGE_SIZE(png.image));
  if (png.image.colormap_entries > 256) return std::nullopt;
  if (!png_image_finish_read(&png.image, nullptr, out.pixels.data(), 0, out.palette.data())) {
    return std::nullopt;
  }
  return out;
}

}  // namespace host
