/*
 * Tells which kind of video a path asks for from its extension alone, ignoring case, so that
 * RUN.MP4 counts as mp4; the file itself is not opened.
 */
#include "host/core/capture.h"

#include <algorithm>
#include <cctype>

namespace host {

std::optional<VideoKind> video_kind(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == ".mp4") return VideoKind::mp4;
  if (ext == ".webm") return VideoKind::webm;
  if (ext == ".mkv") return VideoKind::lossless;
  return std::nullopt;
}

}  // namespace host
