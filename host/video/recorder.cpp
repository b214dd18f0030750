/*
 * Passes the machine's frames and sound samples to a video writer and fixes where a recording
 * starts on both timelines. The key's side only leaves a request under a mutex, an opened writer
 * or a stop flag, and the next frame acts on it. Samples are counted and the latest kept even
 * while nothing records, so a new recording can begin with sound that was handed over before its
 * first picture. Ended recordings are completed on threads of their own, joined at the end.
 */
#include "host/video/recorder.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "pc/worker_thread.h"

namespace host::video {

namespace {

constexpr std::uint64_t kNsPerSecond = 1'000'000'000;
constexpr std::uint64_t kChipRateHz = 49716;

// The next free walkdemo-NNN file with `extension` in the current directory, other than those
// in `taken` (the run's own, which may not be in place yet).
std::filesystem::path next_video_name(const std::string& extension,
                                      const std::vector<std::filesystem::path>& taken) {
  char name[32];
  for (int n = 1; n < 1000; ++n) {
    // With walkdemo-001 on disk and walkdemo-002 in `taken`, the search ends at walkdemo-003.
    std::snprintf(name, sizeof name, "walkdemo-%03d%s", n, extension.c_str());
    if (std::find(taken.begin(), taken.end(), name) == taken.end() &&
        !std::filesystem::exists(name)) {
      return name;
    }
  }
  return "walkdemo-999" + extension;
}

}  // namespace

Settings video_settings(const Options& options) {
  return {.scale = options.video_scale,
          .rate_hz = options.rate_hz,
          .volume = options.volume,
          .sound = options.sound_driver};
}

std::uint64_t Recorder::retrace_at(std::uint64_t time_ns) {
  // Retrace n is scanned out at floor(n x 10^9 / 70) ns.
  const std::uint64_t hz = kFrameRateHz;
  // Rounds up to undo that floor: retrace 1 comes at 14,285,714 ns, times 70 is 999,999,980, which
  // rounds up to 1 but down to 0.
  return time_ns / kNsPerSecond * hz +
         (time_ns % kNsPerSecond * hz + kNsPerSecond - 1) / kNsPerSecond;
}

std::uint64_t Recorder::sample_at(std::uint64_t time_ns) {
  // Rounds up to the first sample not before the time: 14,285,714 ns is 710.23 samples, so 711.
  // Whole seconds are split off because a single product would overflow 64 bits after some 103
  // hours.
  return time_ns / kNsPerSecond * kChipRateHz +
         (time_ns % kNsPerSecond * kChipRateHz + kNsPerSecond - 1) / kNsPerSecond;
}

std::unique_ptr<Recorder> Recorder::create(const Settings& settings,
                                           const std::optional<std::filesystem::path>& from_start,
                                           std::string& error) {
  std::unique_ptr<Recorder> recorder(new Recorder(settings));
  if (from_start) {
    recorder->extension_ = from_start->extension().string();
    recorder->writer_ = VideoWriter::create(*from_start, settings, error);
    if (!recorder->writer_) return nullptr;
    recorder->writer_->frame(pc::Frame{}, 0);  // the screen before the first scan-out
    recorder->on_ = true;
  }
  return recorder;
}

void Recorder::chip_samples(const std::int16_t* native, std::size_t count) {
  if (writer_) {
    const std::uint64_t end = samples_seen_ + count;
    if (end > first_sample_) {
      // Samples before the recording's start are cut off: with 700 seen, 100 new and a start at
      // 711, 11 are skipped and 89 written.
      const std::size_t skip = first_sample_ > samples_seen_
                                   ? static_cast<std::size_t>(first_sample_ - samples_seen_)
                                   : 0;
      writer_->samples(native + skip, count - skip);
    }
  }
  samples_seen_ += count;
  history_.insert(history_.end(), native, native + count);
  if (history_.size() > kHistorySamples) {
    history_.erase(history_.begin(), history_.end() - kHistorySamples);
  }
}

void Recorder::toggle() {
  {
    std::lock_guard lock(key_mutex_);
    if (starting_) {  // not begun yet: taken back
      starting_->abandon();
      starting_.reset();
      on_ = false;
      return;
    }
    if (on_) {
      stopping_ = true;
      on_ = false;
      return;
    }
  }
  // The mutex is free while the file and encoders open, so frame() is not held up meanwhile.
  const auto path = next_video_name(extension_, names_);
  names_.push_back(path);
  std::string error;
  auto writer = VideoWriter::create(path, settings_, error);
  if (!writer) {
    std::fprintf(stderr, "walkdemo: warning: %s\n", error.c_str());
    return;
  }
  std::lock_guard lock(key_mutex_);
  starting_ = std::move(writer);
  on_ = true;
}

void Recorder::start(std::unique_ptr<VideoWriter> writer, std::uint64_t retrace,
                     std::uint64_t time_ns) {
  writer_ = std::move(writer);
  announce_ = true;
  first_retrace_ = retrace;
  first_sample_ = sample_at(time_ns);
  // The sound may run ahead of the picture: what it has handed over since then comes from the
  // history (silence for what the history no longer holds).
  if (samples_seen_ > first_sample_) {
    const std::uint64_t held_from = samples_seen_ - history_.size();
    std::vector<std::int16_t> lead;
    // With 20,000 seen, 16,384 held and a start at 3,000, the history begins at 3,616, so 616
    // zeros come first and the lead is 17,000 samples long.
    if (held_from > first_sample_) lead.assign(held_from - first_sample_, 0);
    const std::uint64_t from = std::max(held_from, first_sample_);
    lead.insert(lead.end(), history_.begin() + static_cast<std::ptrdiff_t>(from - held_from),
                history_.end());
    writer_->samples(lead.data(), lead.size());
  }
  std::fprintf(stderr, "walkdemo: recording %s\n", writer_->target().c_str());
}

Recorder::~Recorder() {
  for (std::thread& t : finishing_) t.join();
}

void Recorder::stop() {
  // Moving writer_ out leaves it null, so later frames and samples pass this file by. The
  // shared_ptr makes the closure copyable, which lets it still run here when no thread was
  // started.
  auto complete = [writer = std::shared_ptr<VideoWriter>(std::move(writer_))] {
    const std::string error = writer->finish();
    if (!error.empty()) {
      std::fprintf(stderr, "walkdemo: warning: %s\n", error.c_str());
    } else {
      std::fprintf(stderr, "walkdemo: wrote %s\n", writer->target().c_str());
    }
  };
  std::thread thread = pc::start_worker_thread(complete);
  if (thread.joinable()) {
    finishing_.push_back(std::move(thread));
  } else {
    complete();
  }
}

void Recorder::frame(const pc::Frame& frame) {
  const std::uint64_t retrace = retrace_at(frame.time_ns);
  std::unique_ptr<VideoWriter> starting;
  bool stopping = false;
  {
    std::lock_guard lock(key_mutex_);
    starting = std::move(starting_);
    stopping = std::exchange(stopping_, false);
  }
  // A stop and a start may both be waiting for this frame; the old recording has to go first, as
  // start() replaces writer_.
  if (stopping && writer_) stop();
  if (starting) start(std::move(starting), retrace, frame.time_ns);
  if (writer_) writer_->frame(frame, static_cast<std::int64_t>(retrace - first_retrace_));
}

std::string Recorder::finish() {
  // Clearing the list afterwards keeps the destructor from joining the same threads again.
  for (std::thread& t : finishing_) t.join();
  finishing_.clear();
  if (!writer_) return {};
  const auto path = writer_->target();
  std::string error = writer_->finish();
  writer_.reset();
  if (error.empty() && announce_) std::fprintf(stderr, "walkdemo: wrote %s\n", path.c_str());
  return error;
}

}  // namespace host::video
