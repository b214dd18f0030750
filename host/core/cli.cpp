/*
 * Turns walkdemo's command line into Options, or into an exit status to end with. CLI11 fills
 * local strings and fields of the result while validators judge each value by itself. Rules that
 * involve several options come after the parse and stop at the first refusal. The parsers for
 * clock and speed serve both the validators or the conversion that follows, and with_settings
 * later fills in from a script what the command line left open.
 */
#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "host/core/capture.h"
#include "host/core/options.h"
#include "host/core/script.h"
#include "shell/files.h"
#include "shell/options.h"
#include "shell/status.h"

namespace host {

namespace {

// --speed: max, or a factor within the bounds.
CLI::Validator speed_check() {
  // Built once and captured by value below, so the check and its help text share the same bounds.
  const CLI::Validator factor = shell::range(kMinSpeed, kMaxSpeed);
  return CLI::Validator(
      [factor](std::string& input) -> std::string {
        // The word has to be accepted before the range check, which expects a number.
        if (input == "max") return {};
        // A CLI11 validator takes its string by reference and may change it, so the range check
        // works on a copy.
        std::string text = input;
        const std::string wrong = factor(text);
        return wrong.empty() ? wrong : "max, or " + wrong;
      },
      "max, or " + factor.get_description());
}

CLI::Validator clock_check() {
  return CLI::Validator(
      [](std::string& input) -> std::string {
        return parse_clock(input) ? std::string{} : "HH:MM:SS, not '" + input + "'";
      },
      "HH:MM:SS");
}

// A whole number from `low` to `high`, for options read into an int.
CLI::Validator whole_range(int low, int high) {
  // The range check alone would let a fraction through: for --scale, 2.5 lies between 1 and 16,
  // but its floor is 2, so the test below refuses it.
  const CLI::Validator in_range = shell::range(low, high);
  return CLI::Validator(
      [in_range, low, high](std::string& input) -> std::string {
        std::string text = input;
        std::string wrong = in_range(text);
        if (!wrong.empty()) return wrong;
        const double v = std::strtod(input.c_str(), nullptr);
        if (v != std::floor(v)) {
          return "a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
                 ", not '" + input + "'";
        }
        return {};
      },
      "from " + std::to_string(low) + " to " + std::to_string(high));
}

}  // namespace

// A limit that is set wins over the headless default. Apply with_settings first: with a script
// that sets 90 seconds, a headless run then gets 90, but on the unmerged options it would get 60.
std::optional<double> time_limit_seconds(const Options& options) {
  if (options.max_seconds) return options.max_seconds;
  if (options.headless) return kHeadlessMaxSeconds;
  return std::nullopt;
}

// Speed, sound driver and volume hold a default even when nobody chose them, so their values can't
// tell whether the command line gave them; the `named` flags do. An explicit --speed 1 therefore
// beats a script's speed although it equals the default.
Options with_settings(Options o, const ScriptSettings& s) {
  if (s.speed && !o.named.speed) o.speed = *s.speed;
  if (s.sound_driver && !o.named.sound_driver) o.sound_driver = *s.sound_driver;
  if (s.volume && !o.named.volume) o.volume = *s.volume;
  // No flag is needed here, as an empty optional already means that no limit was given.
  if (s.max_seconds && !o.max_seconds) o.max_seconds = s.max_seconds;
  return o;
}

std::optional<std::uint32_t> parse_clock(const std::string& text) {
  // The length test comes first because it makes the fixed positions below valid. It also demands
  // leading zeros: "1:02:03" has seven characters and is refused.
  if (text.size() != 8 || text[2] != ':' || text[5] != ':') return std::nullopt;
  auto two_digits = [&](std::size_t at) -> int {
    const char a = text[at], b = text[at + 1];
    // -1 marks a character that is not a digit; the caller's tests for negative values pick it up.
    if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
    return (a - '0') * 10 + (b - '0');
  };
  const int h = two_digits(0), m = two_digits(3), s = two_digits(6);
  if (h < 0 || m < 0 || s < 0 || h > 23 || m > 59 || s > 59) return std::nullopt;
  // "01:02:03" gives 3600 + 120 + 3 = 3723; the largest result is 86399, for "23:59:59".
  return static_cast<std::uint32_t>(h * 3600 + m * 60 + s);
}

std::optional<double> parse_speed(const std::string& text) {
  // 0 stands for max and comes from this word only: the text "0" lies below kMinSpeed and is
  // refused further down.
  if (text == "max") return 0.0;
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double f = std::strtod(text.c_str(), &end);
  // strtod stops at the first character it can't use, so "2x" leaves `end` short of the text's
  // end. NaN has to be refused here, since both comparisons with the bounds are false for it.
  if (end != text.c_str() + text.size() || !std::isfinite(f)) return std::nullopt;
  if (f < kMinSpeed || f > kMaxSpeed) return std::nullopt;
  return f;
}

std::variant<Options, int> parse_command_line(int argc, char** argv,
                                              const std::filesystem::path& default_data) {
  Options o;
  o.data_dir = default_data;
  // The options are bound to these locals by reference and receive their values during
  // shell::parse. They are plain strings so that a value given as '' can still be told apart and
  // refused below.
  std::string speed = "1", clock, script, shots, wav, vgm, record, replay, video,
              data = default_data.string();
  double max_seconds = 0;
  bool no_sound_driver = false;

  CLI::App app{"walkdemo: the tile-map walking demo on a modelled PC", "walkdemo"};
  app.add_option("--data", data, "Folder mapped as drive C: (the data files)")
      ->capture_default_str();
  app.add_flag("--no-sound-driver", no_sound_driver, "Boot without the resident sound driver");
  app.add_option("--speed", speed, "Bus speed factor F, or max")
      ->check(speed_check())
      ->capture_default_str();
  app.add_option("--scale", o.scale, "Window size in multiples of 320x240")
      ->check(whole_range(1, 16))
      ->capture_default_str();
  // IsMember admits just the three names parse_scaling knows, which is what allows the result to
  // be dereferenced. The default_str below is help text; the actual default is the one in Options.
  app.add_option_function<std::string>(
         "--scaling", [&o](const std::string& name) { o.scaling = *parse_scaling(name); },
         "How the picture fills the window: sharp (the largest 4:3 area, crisp pixels "
         "smoothed at their edges), integer (every line the same whole number of rows high), "
         "nearest (the largest 4:3 area, unfiltered)")
      ->check(CLI::IsMember({"sharp", "integer", "nearest"}))
      ->default_str("sharp");
  app.add_option("--volume", o.volume, "Output volume (1 = full)")
      ->check(shell::range(0, 4))
      ->capture_default_str();
  app.add_option("--script", script, "Scripted key events and screenshots (a file)");
  app.add_option("--shots", shots,
                 "Folder the script's shots are written in (default: the current folder)");
  app.add_flag("--headless", o.headless,
               "No window: modelled time only, keys from the script (needs --script)");
  app.add_option("--wav", wav, "Headless: write the sound to this WAV file");
  app.add_option("--rate", o.rate_hz,
                 "Headless: sample rate of the WAV file in Hz (49716: the chip's own samples)")
      ->check(whole_range(8000, 192000))
      ->capture_default_str();
  app.add_option("--vgm", vgm, "Headless: write the chip's register writes as a VGM file");
  app.add_option("--max-seconds", max_seconds,
                 "End the run after N modelled seconds, at most a week (604800) with status 3; "
                 "headless runs end after 60 unless given, a window run has no limit")
      ->check(shell::above(0, kMaxSecondsLimit));
  app.add_option("--clock", clock, "Headless: time of day at power-on, HH:MM:SS")
      ->check(clock_check());
  app.add_option("--record", record,
                 "Window: write every key the program receives, with its modelled time, as a "
                 "script (with the run's settings) that --script replays");
  app.add_option("--replay", replay,
                 "Window: play a recording (a script) back at its pace, with its settings");
  app.add_option("--video", video,
                 "Write the run as a video, by the extension: .mp4 (H.264, AAC), .webm (VP9, "
                 "Opus) or .mkv (lossless: FFV1, FLAC); in the window F10 ends it");
  app.add_option("--video-scale", o.video_scale,
                 "The video's picture in multiples of 320x240 (5: 1600x1200, every pixel 5x6)")
      ->check(whole_range(1, kMaxVideoScale))
      ->capture_default_str();
  // A status here ends the run at once. Past this point the bound variables hold their final
  // values, and app.count tells which options were given.
  if (const auto status = shell::parse(app, argc, argv)) return *status;

  // Reports a mistake in one line and yields the status, which the caller returns as the variant's
  // int.
  auto refuse = [](const std::string& what) {
    std::fprintf(stderr, "walkdemo: %s\n", what.c_str());
    return static_cast<int>(shell::kBadUse);
  };
  o.data_dir = data;
  o.speed = *parse_speed(speed);
  o.sound_driver = !no_sound_driver;
  // The local starts at 0, which is no valid limit, so the value is taken over only when given.
  // Otherwise the optional stays empty for a script's setting or the headless default.
  if (app.count("--max-seconds") > 0) o.max_seconds = max_seconds;
  o.named.speed = app.count("--speed") > 0;
  o.named.sound_driver = app.count("--no-sound-driver") > 0;
  o.named.volume = app.count("--volume") > 0;
  if (!script.empty()) o.script = script;
  // A replay is a script to the rest of the run. Should both options be given, this overwrites
  // --script, but the pair is refused below before the options are returned.
  if (!replay.empty()) o.script = replay;
  if (!record.empty()) o.record = record;
  if (!shots.empty()) o.shots_dir = shots;
  if (!wav.empty()) o.wav = wav;
  if (!vgm.empty()) o.vgm = vgm;
  if (!video.empty()) o.video = video;
  if (!clock.empty()) o.clock_s = parse_clock(clock);
  // The assignments above skip empty strings, so without this check an option such as --wav ''
  // would be ignored silently. --video is not in the table because its extension check refuses an
  // empty name too.
  const std::pair<const char*, const std::string*> paths[] = {
      {"--data", &data}, {"--script", &script}, {"--shots", &shots},  {"--wav", &wav},
      {"--vgm", &vgm},   {"--record", &record}, {"--replay", &replay}};
  for (const auto& [name, value] : paths) {
    if (app.count(name) > 0 && value->empty()) {
      return refuse(std::string(name) + " takes a path, not ''");
    }
  }
  if (app.count("--replay") > 0 && app.count("--script") > 0) {
    return refuse("--replay and --script both name a script; give one");
  }
  if (o.headless) {
    for (const auto* name : {"--record", "--replay"}) {
      if (app.count(name) > 0) {
        return refuse(std::string(name) +
                      " is for window runs (a headless run replays a recording with --script)");
      }
    }
  }
  // Writing the recording would overwrite the script being read. By now o.script covers both
  // --script and --replay, so one comparison is enough.
  if (o.record && o.script && shell::same_file(*o.record, *o.script)) {
    return refuse("--record names the script the run reads: " + o.record->string());
  }
  // Tests the count rather than o.video, which is still empty after --video ''.
  if (app.count("--video") > 0 && !video_kind(video)) {
    return refuse("--video names a .mp4, .webm or .mkv file, not '" + video + "'");
  }
  if (!o.headless) {
    // Counts are needed because rate_hz holds 48000 whether or not --rate was given.
    for (const auto* name : {"--wav", "--rate", "--vgm", "--clock"}) {
      if (app.count(name) > 0) {
        return refuse(std::string(name) + " is for --headless runs (a window plays the sound)");
      }
    }
  } else if (!o.script) {
    return refuse(
        "--headless needs --script FILE, the keys to type; without --headless, walkdemo opens "
        "a window and takes keys from the keyboard");
  }
  return o;
}

}  // namespace host
