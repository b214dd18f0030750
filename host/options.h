// The machine's settings for a run of walkdemo (like an emulator's; the program takes none).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "host/scaling.h"

namespace host {

struct Options {
  std::filesystem::path data_dir;               // mapped as drive C:
  bool sound_driver = true;                     // install the resident sound driver
  double speed = 1.0;                           // bus-bandwidth factor; 0 means "max"
  int scale = 3;                                // window size as a multiple of 320x240
  Scaling scaling = Scaling::sharp;             // how the picture fills the window
  double volume = 1.0;                          // output gain
  std::optional<std::filesystem::path> script;  // scripted key events and shots
  bool headless = false;                        // no window, modelled time only
  std::optional<std::filesystem::path> wav;     // headless: the sound as a WAV file
  int rate_hz = 48000;                          // headless: the WAV's sample rate
  std::optional<std::filesystem::path> vgm;     // headless: the chip's register log
  double max_seconds = 60.0;                    // modelled seconds before the run is ended
  std::optional<std::uint32_t> clock_s;         // headless: time of day at power-on
};

// Exit status of a run ended at --max-seconds.
inline constexpr int kExitTimeLimit = 3;

// Reads "HH:MM:SS" as seconds since midnight.
std::optional<std::uint32_t> parse_clock(const std::string& text);
// Reads "max" (0) or a positive factor.
std::optional<double> parse_speed(const std::string& text);

// Parses walkdemo's command line. Returns the options, or the exit status to end with at once
// (after --help, or an error that has been printed).
std::variant<Options, int> parse_command_line(int argc, char** argv,
                                              const std::filesystem::path& default_data);

}  // namespace host
