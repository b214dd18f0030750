// A capture of a run's pictures and sound (the video file), made by a front end that has one:
// the session hands it every scanned-out frame and every sample of the chip, both on the
// machine's thread, and completes it after the run.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "driver/driver.h"
#include "pc/machine.h"

namespace host {

// The video files, told by their extension: .mp4 (H.264 and AAC), .webm (VP9 and Opus), .mkv
// (lossless: FFV1 and FLAC in Matroska).
enum class VideoKind { mp4, webm, lossless };

std::optional<VideoKind> video_kind(const std::filesystem::path& path);

class Capture : public driver::Output {
 public:
  // Each scanned-out frame, in time order.
  virtual void frame(const pc::Frame& frame) = 0;
  // After the run, on the thread that ran it, once every sample has been handed over: completes
  // the files and puts them in place; returns what went wrong, or an empty string.
  virtual std::string finish() = 0;
};

// Makes a run's capture, or returns null with `error` set ("PATH: what is wrong").
using MakeCapture = std::function<std::unique_ptr<Capture>(std::string& error)>;

}  // namespace host
