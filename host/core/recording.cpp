/*
 * Collects keys and shots as finished script lines, then writes them out behind a header of
 * settings. The mutex guards the event list, which key and shot extend and text copies.
 */
#include "host/core/recording.h"

#include <algorithm>

#include "shell/options.h"

namespace host {

namespace {

constexpr std::uint64_t kNsPerMs = 1'000'000;

// Rounding up means a key is never dated before it arrived: 1,000,001 ns becomes 2 ms, while
// exactly 2,000,000 ns stays 2 ms.
std::uint64_t ms_up(std::uint64_t ns) {
  return (ns + kNsPerMs - 1) / kNsPerMs;
}

}  // namespace

void Recording::key(std::uint64_t at_ns, bool press, ScanCode key) {
  std::lock_guard lock(mutex_);
  events_.push_back({ms_up(at_ns), std::string(press ? "press " : "release ") + key_name(key)});
}

void Recording::shot(std::uint64_t frame_ns, const std::filesystem::path& file) {
  std::lock_guard lock(mutex_);
  // A frame's time is rarely a whole millisecond; the next frame comes 14 ms later.
  events_.push_back({frame_ns / kNsPerMs + 1, "shot " + file.string()});
}

std::string settings_text(const ScriptSettings& s) {
  std::string text;
  if (s.speed) {
    text +=
        "#: speed " + (*s.speed == 0 ? std::string("max") : shell::number_text(*s.speed)) + "\n";
  }
  if (s.sound_driver)
    text += std::string("#: sound-driver ") + (*s.sound_driver ? "on" : "off") + "\n";
  if (s.volume) text += "#: volume " + shell::number_text(*s.volume) + "\n";
  if (s.start_tick) text += "#: start-tick " + std::to_string(*s.start_tick) + "\n";
  if (s.max_seconds) text += "#: max-seconds " + shell::number_text(*s.max_seconds) + "\n";
  return text;
}

std::string Recording::text(const ScriptSettings& settings) const {
  std::vector<Event> events;
  {
    // Copies under the lock, so that sorting and formatting don't hold up threads adding events.
    std::lock_guard lock(mutex_);
    events = events_;
  }
  // Events may arrive out of time order, and a stable sort keeps those of one millisecond in
  // arrival order.
  std::stable_sort(events.begin(), events.end(),
                   [](const Event& a, const Event& b) { return a.time_ms < b.time_ms; });
  std::string text = "# walkdemo recording: replay with walkdemo --headless --script FILE\n";
  text += settings_text(settings);
  for (const Event& e : events) text += std::to_string(e.time_ms) + " " + e.line + "\n";
  return text;
}

}  // namespace host
