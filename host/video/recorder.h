// The video recordings of a run: a file from power-on to the end (--video FILE), and in the
// window the recordings a key starts and ends. Frames and samples come on the machine's thread;
// the key comes from one other thread (the window's), which also opens the files it starts, so
// that the machine never waits for an encoder to open. A key acts at the next frame.
//
// A recording that starts at frame n (1/70 s each) holds the frames from n on and the sound
// from that frame's time on. From power-on, its first frame is the black screen before the
// first scan-out.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/core/capture.h"
#include "host/core/options.h"
#include "host/video/video_writer.h"

namespace host::video {

// The videos' settings for a run with `options`.
Settings video_settings(const Options& options);

class Recorder final : public Capture {
 public:
  // With `from_start`, that file is opened now and records the whole run; null and `error` set
  // when it cannot be written.
  static std::unique_ptr<Recorder> create(const Settings& settings,
                                          const std::optional<std::filesystem::path>& from_start,
                                          std::string& error);

  ~Recorder() override;  // waits for the recordings being completed
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  void chip_samples(const std::int16_t* native, std::size_t count) override;
  void frame(const pc::Frame& frame) override;
  // Completes the recording going on and waits for those the key ended (the key's ones are
  // named on stderr).
  std::string finish() override;

  // The key, on one thread other than the machine's: the next frame ends the recording going
  // on, or starts one into the next free walkdemo-NNN file in the current directory (with
  // --video's extension, else .mp4), opened here; each is named on stderr. A second key before
  // that frame takes back the first.
  void toggle();

  // The retrace of a frame scanned out at `time_ns`, and the first native sample at or after it.
  static std::uint64_t retrace_at(std::uint64_t time_ns);
  static std::uint64_t sample_at(std::uint64_t time_ns);

 private:
  static constexpr std::size_t kHistorySamples = 16384;  // more than the device's lead

  explicit Recorder(const Settings& settings) : settings_(settings) {}
  void start(std::unique_ptr<VideoWriter> writer, std::uint64_t retrace, std::uint64_t time_ns);
  void stop();

  Settings settings_;
  std::string extension_ = ".mp4";
  std::unique_ptr<VideoWriter> writer_;
  bool announce_ = false;            // name the file when it is complete
  std::uint64_t first_retrace_ = 0;  // of the recording going on
  std::uint64_t first_sample_ = 0;
  std::uint64_t samples_seen_ = 0;  // native samples handed over by the driver
  std::deque<std::int16_t> history_;
  // The key's thread's own: whether a recording goes on as the key sees it, the files it named.
  bool on_ = false;
  std::vector<std::filesystem::path> names_;
  std::mutex key_mutex_;
  std::unique_ptr<VideoWriter> starting_;  // under key_mutex_: opened, to start at the next frame
  bool stopping_ = false;                  // under key_mutex_: to end at the next frame
  // The recordings the key ended, completed beside the machine so that it does not wait.
  std::vector<std::thread> finishing_;
};

}  // namespace host::video
