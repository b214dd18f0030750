// A recording of a window run: every key the program received, at the modelled time it
// received it, and the screenshots taken, written as a script (host/core/script.h) whose header
// holds the run's settings. Replayed headless, it gives the run's frames and sound again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "host/core/keys.h"
#include "host/core/script.h"

namespace host {

class Recording {
 public:
  // A key pressed (make code) or released at `at_ns`; from any thread.
  void key(std::uint64_t at_ns, bool press, ScanCode key);
  // A screenshot of the frame scanned out at `frame_ns`, kept as `file`; from any thread.
  void shot(std::uint64_t frame_ns, const std::filesystem::path& file);

  // The script: a comment line, the settings, then the events in time order (at the same
  // time, in the order they came). A key is due at its time rounded up to the millisecond, a
  // shot at the millisecond after its frame (the last frame scanned out by then).
  std::string text(const ScriptSettings& settings) const;

 private:
  struct Event {
    std::uint64_t time_ms = 0;
    std::string line;  // the action and its argument
  };
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

// The settings as the header's lines ("#: speed 1\n"...), those that are set.
std::string settings_text(const ScriptSettings& settings);

}  // namespace host
