/*
 * Turns the command line into Options, or into an exit code when the run should not start. CLI11
 * checks ranges and fixed choices while parsing; the speed and the clock are collected as text and
 * converted afterwards, and options tied to headless runs are refused last. Mistakes found after
 * parsing go to stderr with code 2.
 */
#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <string>

#include "host/options.h"

namespace host {

// Gives seconds since midnight: 01:02:03 is 3600 + 120 + 3 = 3723. The length is tested first, so
// the fixed positions exist; 1:02:03 fails there and 24:00:00 fails on the hour.
std::optional<std::uint32_t> parse_clock(const std::string& text) {
  if (text.size() != 8 || text[2] != ':' || text[5] != ':') return std::nullopt;
  auto two_digits = [&](std::size_t at) -> int {
    const char a = text[at], b = text[at + 1];
    // -1 cannot come from two digits, so it marks signs, blanks and letters as bad.
    if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
    return (a - '0') * 10 + (b - '0');
  };
  const int h = two_digits(0), m = two_digits(3), s = two_digits(6);
  if (h < 0 || m < 0 || s < 0 || h > 23 || m > 59 || s > 59) return std::nullopt;
  return static_cast<std::uint32_t>(h * 3600 + m * 60 + s);
}

std::optional<double> parse_speed(const std::string& text) {
  // 0 stands for max; it cannot clash with a typed factor, since zero and below are refused.
  if (text == "max") return 0.0;
  try {
    std::size_t used = 0;
    const double f = std::stod(text, &used);
    // stod stops at the first character that does not fit: "2x" yields 2 with used at 1, and is
    // refused. It also accepts "inf" and "nan", hence the finite test.
    if (used != text.size() || !std::isfinite(f) || f <= 0) return std::nullopt;
    return f;
  } catch (const std::exception&) {
    // stod throws when there is no number at all or when it is out of range, as with 1e999.
    return std::nullopt;
  }
}

std::variant<Options, int> parse_command_line(int argc, char** argv,
                                              const std::filesystem::path& default_data) {
  Options o;
  o.data_dir = default_data;
  // CLI11 writes into these by reference during parse, so they must outlive it. An empty string
  // later means that the option was not given.
  std::string speed = "1", clock, script, wav, vgm;
  bool no_sound_driver = false;

  CLI::App app{"walkdemo: the tile-map walking demo on a modelled PC", "walkdemo"};
  app.add_option("--data", o.data_dir, "Folder mapped as drive C: (the data files)")
      ->capture_default_str();
  app.add_flag("--no-sound-driver", no_sound_driver, "Boot without the resident sound driver");
  app.add_option("--speed", speed, "Bus speed factor F, or max")->capture_default_str();
  app.add_option("--scale", o.scale, "Window size in multiples of 320x240")
      ->check(CLI::Range(1, 16))
      ->capture_default_str();
  // The result of parse_scaling is dereferenced unchecked. That relies on IsMember running before
  // the callback, so the list may hold only names parse_scaling knows. default_str changes just
  // the help text; the default itself comes from Options.
  app.add_option_function<std::string>(
         "--scaling", [&o](const std::string& name) { o.scaling = *parse_scaling(name); },
         "How the picture fills the window: sharp (the largest 4:3 area, crisp pixels "
         "smoothed at their edges), integer (every line the same whole number of rows high), "
         "nearest (the largest 4:3 area, unfiltered)")
      ->check(CLI::IsMember({"sharp", "integer", "nearest"}))
      ->default_str("sharp");
  app.add_option("--volume", o.volume, "Output volume (1 = full)")
      ->check(CLI::Range(0.0, 4.0))
      ->capture_default_str();
  app.add_option("--script", script, "Scripted key events and screenshots");
  app.add_flag("--headless", o.headless, "No window: modelled time only, keys from the script");
  app.add_option("--wav", wav, "Headless: write the sound to this WAV file");
  app.add_option("--rate", o.rate_hz,
                 "Headless: sample rate of the WAV file in Hz (49716: the chip's own samples)")
      ->check(CLI::Range(8000, 192000))
      ->capture_default_str();
  app.add_option("--vgm", vgm, "Headless: write the chip's register writes as a VGM file");
  app.add_option("--max-seconds", o.max_seconds, "End the run after N modelled seconds")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_option("--clock", clock, "Headless: time of day at power-on, HH:MM:SS");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // A request for help arrives here as well; exit prints the text and returns 0 for it.
    return app.exit(e);
  }

  auto fail = [](const std::string& what) {
    std::fprintf(stderr, "walkdemo: %s\n", what.c_str());
    return 2;
  };
  const auto speed_value = parse_speed(speed);
  if (!speed_value) return fail("--speed takes a positive factor or max, not '" + speed + "'");
  o.speed = *speed_value;
  o.sound_driver = !no_sound_driver;
  if (!script.empty()) o.script = script;
  if (!wav.empty()) o.wav = wav;
  if (!vgm.empty()) o.vgm = vgm;
  if (!clock.empty()) {
    o.clock_s = parse_clock(clock);
    if (!o.clock_s) return fail("--clock takes HH:MM:SS, not '" + clock + "'");
  }
  if (!o.headless) {
    // Tests whether the option was typed, not its value, because --rate has a default: even the
    // default rate, given explicitly, is refused with a window.
    for (const auto* name : {"--wav", "--rate", "--vgm", "--clock"}) {
      if (app.count(name) > 0) return fail(std::string(name) + " is for --headless runs");
    }
  }
  return o;
}

}  // namespace host
