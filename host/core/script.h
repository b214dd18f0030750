// Scripts for the front ends: one event a line, `<ms> <action> [<arg>]`, times in modelled
// milliseconds from power-on, never decreasing; events at the same time happen in file order.
// '#' starts a comment; blank lines are ignored.
//
//   press KEY | release KEY | tap KEY (press, release 100 ms later) | shot FILE.png
//   KEY: esc enter space up down left right, a-z in either case, scan-HH, scan-e0-HH
//
// A comment that starts with ':' is a setting of the run, before the first event (a recording
// made in the window says how its machine was set up); a reader that knows no settings takes
// them for comments:
//
//   #: speed F|max   #: sound-driver on|off   #: volume V   #: start-tick N   #: max-seconds S
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/keys.h"

namespace host {

struct ScriptEvent {
  enum class Action { press, release, tap, shot };
  std::uint64_t time_ms = 0;
  Action action = Action::press;
  ScanCode key;                // press, release, tap
  std::filesystem::path file;  // shot
  int line = 0;
};

// The machine's settings a script names; the command line's own options come first.
struct ScriptSettings {
  std::optional<double> speed;  // 0 means max
  std::optional<bool> sound_driver;
  std::optional<double> volume;
  std::optional<std::uint32_t> start_tick;  // the BIOS tick count at power-on
  std::optional<double> max_seconds;
};

struct Script {
  ScriptSettings settings;
  std::vector<ScriptEvent> events;
};

// A script, or what is wrong with it: "NAME:LINE: what is wrong".
struct ScriptResult {
  Script script;
  std::string error;  // empty on success
  bool ok() const { return error.empty(); }
};

inline constexpr std::uint64_t kTapHoldMs = 100;
// The longest script file read.
inline constexpr std::size_t kMaxScriptBytes = 16 << 20;

// Parses the text of a script; `name` is used in error messages.
ScriptResult parse_script(std::string_view text, std::string_view name);
// Reads and parses a script file; an empty file is a script without events. What cannot be
// read is reported as "PATH: what is wrong".
ScriptResult load_script(const std::filesystem::path& path);

}  // namespace host
