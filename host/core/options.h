// The machine's settings for a run of walkdemo (like an emulator's; the program takes none).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "host/core/scaling.h"
#include "shell/status.h"

namespace host {

struct Options {
  std::filesystem::path data_dir;                  // mapped as drive C:
  bool sound_driver = true;                        // install the resident sound driver
  double speed = 1.0;                              // bus-bandwidth factor; 0 means "max"
  int scale = 3;                                   // window size as a multiple of 320x240
  Scaling scaling = Scaling::sharp;                // how the picture fills the window
  double volume = 1.0;                             // output gain
  std::optional<std::filesystem::path> script;     // scripted key events and shots
  std::optional<std::filesystem::path> shots_dir;  // where the script's shots go (else here)
  bool headless = false;                           // no window, modelled time only
  std::optional<std::filesystem::path> wav;        // headless: the sound as a WAV file
  int rate_hz = 48000;                             // headless: the WAV's sample rate
  std::optional<std::filesystem::path> vgm;        // headless: the chip's register log
  std::optional<double> max_seconds;               // modelled seconds before the run is ended
  std::optional<std::uint32_t> clock_s;            // headless: time of day at power-on
  std::optional<std::filesystem::path> record;     // window: the keys received, as a script
  std::optional<std::filesystem::path> video;      // the run as a video file
  int video_scale = 5;                             // its picture as a multiple of 320x240
  // Settings the command line gave; a script's settings give the others.
  struct Named {
    bool speed = false;
    bool sound_driver = false;
    bool volume = false;
  } named;
};

struct ScriptSettings;
// `options` with the script's settings where the command line gave none; the start tick is the
// session's own (see Session).
Options with_settings(Options options, const ScriptSettings& settings);

// A headless run without --max-seconds ends after this many modelled seconds; a window run has
// no limit of its own.
inline constexpr double kHeadlessMaxSeconds = 60;
// The largest --max-seconds: a week of modelled time.
inline constexpr double kMaxSecondsLimit = 7 * 24 * 3600;
// --speed factors other than max.
inline constexpr double kMinSpeed = 1e-3;
inline constexpr double kMaxSpeed = 1e3;

// --video-scale: 1 to 8 (5 is 1600x1200, every pixel of mode 13h 5 x 6).
inline constexpr int kMaxVideoScale = 8;

// Exit status of a run ended at --max-seconds.
inline constexpr int kExitTimeLimit = shell::kTimeLimit;

// The modelled seconds after which the run is ended, or nothing for no limit.
std::optional<double> time_limit_seconds(const Options& options);

// Reads "HH:MM:SS" as seconds since midnight.
std::optional<std::uint32_t> parse_clock(const std::string& text);
// Reads "max" (0) or a factor from kMinSpeed to kMaxSpeed.
std::optional<double> parse_speed(const std::string& text);

// Parses walkdemo's command line. Returns the options, or the exit status to end with at once
// (0 after --help, 1 after a mistake, reported in one line on stderr).
std::variant<Options, int> parse_command_line(int argc, char** argv,
                                              const std::filesystem::path& default_data);

}  // namespace host
