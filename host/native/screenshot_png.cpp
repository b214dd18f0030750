// Screenshots as indexed PNG files (libpng): the native build's.
#include "host/core/screenshot.h"

namespace host {

std::optional<std::vector<unsigned char>> encode_frame_png(const pc::Frame& frame,
                                                           std::string& error) {
  return encode_indexed_png(frame_image(frame), error);
}

std::string save_frame_png(const std::filesystem::path& path, const pc::Frame& frame) {
  if (!frame.graphics) return path.string() + ": the screen is in text mode";
  return write_indexed_png(path, frame_image(frame));
}

}  // namespace host
