// A video file of the run through FFmpeg's libraries: the frames at the VGA's 70 a second with
// the chip's sound. The kind follows the extension (host::video_kind):
//   .mp4   H.264 (libx264, yuv420p) and AAC at 48000 Hz
//   .webm  VP9 (libvpx-vp9, yuv420p) and Opus at 48000 Hz
//   .mkv   FFV1 (bgr0, lossless) and FLAC at the run's --rate, in Matroska: the decoded frames
//          are the frames' colours exactly and the sound is the WAV's samples
// The picture is 320 x scale by 240 x scale pixels, 4:3 with square pixels, scaled with nearest
// neighbour: every column of mode 13h repeated `scale` times, every line 6 x scale / 5 times
// (exactly, when scale is a multiple of 5; otherwise the next whole number below or above, line
// by line); the text screen (640 x 400) the same way.
//
// Frame i is the picture from i / 70 s on; the sound starts at the same instant. The sound is
// resampled from 49716 Hz with libsoxr as the WAV is (the same samples at the same rate), with
// the volume applied. The encoding runs on a thread of its own, fed through a bounded queue.
// The file is complete or untouched (shell::OutputFile).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/core/capture.h"
#include "pc/machine.h"

namespace host::video {

inline constexpr int kFrameRateHz = pc::Machine::kRetraceHz;
inline constexpr int kLossyRateHz = 48000;

struct Settings {
  int scale = 5;        // 1600 x 1200: every pixel of mode 13h 5 x 6
  int rate_hz = 48000;  // the lossless file's sound; the others are at kLossyRateHz
  double volume = 1.0;
  bool sound = true;  // a sound track (none without the sound driver)
};

// The size of the picture at `scale`.
inline int video_width(int scale) {
  return 320 * scale;
}
inline int video_height(int scale) {
  return 240 * scale;
}

// A frame's picture at `width` x `height`, nearest neighbour, as 0xFFRRGGBB pixels.
void scale_frame(const pc::Frame& frame, int width, int height, std::vector<std::uint32_t>& out);

class VideoWriter {
 public:
  // Prepares the file; null with `error` set ("PATH: what is wrong") on failure.
  static std::unique_ptr<VideoWriter> create(const std::filesystem::path& path,
                                             const Settings& settings, std::string& error);
  ~VideoWriter();  // abandons the file unless finished
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  // The picture at frame `index` (1/70 s each), indices rising.
  void frame(const pc::Frame& frame, std::int64_t index);
  // The next `count` native samples of the sound.
  void samples(const std::int16_t* native, std::size_t count);
  // Encodes what is left, completes the file and puts it in place. Returns what went wrong (the
  // target is then untouched), or an empty string. Later calls change nothing.
  std::string finish();
  // Drops the file: the target stays as it was.
  void abandon();

  const std::filesystem::path& target() const { return target_; }

 private:
  struct Encoder;
  struct Job {
    bool is_frame = false;
    pc::Frame frame;
    std::int64_t index = 0;
    std::vector<std::int16_t> samples;
  };
  static constexpr std::size_t kMaxJobs = 32;

  VideoWriter() = default;
  void push(Job job);
  void run();
  void stop_thread(bool dropping);

  std::filesystem::path target_;
  std::unique_ptr<Encoder> encoder_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;   // under mutex_
  bool closing_ = false;   // under mutex_
  bool dropping_ = false;  // under mutex_
  bool done_ = false;
  std::thread thread_;  // last: it starts once everything above is in place
};

}  // namespace host::video
