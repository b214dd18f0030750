// rolplay: plays a ROL song through the music library, our resident sound driver and the FM chip
// on the modelled PC, to the audio device or, as fast as the machine allows, to a WAV file.
//
// The song's folder is drive C: and, when the bank lies elsewhere, the bank's folder drive D:.
// The program on the machine is host/player's. The WAV runs from power-on past the end of the
// last play, until the chip is silent (host::player::Plan::silent), or with --no-tail to the
// pump call that reports that end.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/player.h"
#include "host/sdl/audio_device.h"
#include "host/shell/files.h"
#include "host/shell/options.h"
#include "host/shell/status.h"
#include "host/shell/stop_signals.h"
#include "host/sound.h"
#include "music/music.h"
#include "pc/machine.h"
#include "tools/music_files.h"
#include "tools/rolplay_inputs.h"

namespace fs = std::filesystem;
using rolplay::Names;

namespace {

constexpr double kDefaultFileSeconds = 3600.0;  // a render stops here unless told otherwise
constexpr double kMostSeconds = 604800.0;       // a week of modelled time
constexpr double kWavMostBytes = 4294967295.0;  // a WAV's sizes are 32-bit
constexpr double kWavHeadBytes = 44.0;
constexpr int kMostLoops = 100000;

struct Settings {
  fs::path song;
  std::optional<fs::path> bank;
  std::optional<fs::path> wav;
  int rate_hz = 48000;
  int loops = 1;
  std::optional<fs::path> vgm;
  std::optional<double> max_seconds;
  double volume = 1.0;
  bool no_tail = false;
};

// A host path in a message, as the user gave it.
std::string shown(const fs::path& path) {
  return shell::escaped(path.string());
}

void say(const std::string& line) {
  std::fprintf(stderr, "rolplay: %s\n", line.c_str());
}

// What the player tells once the song is set up: the instruments the bank lacks, then the song
// and its length on standard output (`line_out`: stderr when stdout carries an output file).
void tell_set_up(const Names& n, std::FILE* line_out) {
  const std::string missing = rolplay::missing_text(n);
  if (!missing.empty()) std::fprintf(stderr, "rolplay: %s\n", missing.c_str());
  std::fprintf(line_out, "%s\n", rolplay::song_text(n).c_str());
  std::fflush(line_out);
}

// After a render whose --volume drove samples past full scale: how many, and the peak.
void tell_clipping(const Settings& s, const host::Sound::Levels& levels) {
  if (levels.clipped == 0) return;
  char peak[64];
  std::snprintf(peak, sizeof peak, "%.2f times full scale, %+.1f dBFS", levels.peak,
                20.0 * std::log10(levels.peak));
  say(shown(*s.wav) + ": " + std::to_string(levels.clipped) + " sample" +
      (levels.clipped == 1 ? "" : "s") + " clipped at --volume " + shell::number_text(s.volume) +
      " (peak " + peak + ")");
}

const char* signal_name(int signo) {
  switch (signo) {
    case SIGINT:
      return "Ctrl+C (SIGINT)";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

// The run's status and its message. The inputs were checked before the run, so a failed
// set-up here means a file changed under the player.
int report(const Settings& s, const Names& n, const host::player::Outcome& out,
           const pc::RunResult& run) {
  if (run.how == pc::RunResult::How::fault) {
    say("the machine stopped: " + run.message);
    return shell::kUnusable;
  }
  if (out.stopped_by != 0) {
    say(std::string("interrupted by ") + signal_name(out.stopped_by) +
        (s.wav ? "; the files hold what was rendered so far" : ""));
    return shell::signal_status(out.stopped_by);
  }
  if (run.how == pc::RunResult::How::stopped) {
    say("stopped at " + shell::number_text(*s.max_seconds) + " modelled second" +
        (*s.max_seconds == 1 ? "" : "s") + " (--max-seconds)");
    return shell::kTimeLimit;
  }
  if (const auto problem = rolplay::outcome_problem(n, out.driver, out.setup)) {
    say(*problem);
    return shell::kUnusable;
  }
  return shell::kDone;
}

// A whole number. CLI11 runs it before shell's range check, which refuses whatever it leaves
// alone here (not a number, not finite, far out of range); "1e3" is handed on as "1000", which
// the conversion to an integer takes.
CLI::Validator whole_number() {
  return CLI::Validator(
      [](std::string& input) -> std::string {
        char* end = nullptr;
        const double value = std::strtod(input.c_str(), &end);
        if (input.empty() || *end != '\0' || !(std::fabs(value) < 1e15)) return "";
        if (value != std::floor(value)) return "a whole number, not '" + input + "'";
        input = std::to_string(static_cast<long long>(value));
        return "";
      },
      "");
}

// The command line's values that do not fit together; status 1 with its message, or nothing.
std::optional<std::string> settings_problem(const Settings& s) {
  if (s.loops == 0 && s.wav) return "--loops 0 plays until stopped, on the audio device only";
  if (s.wav && s.max_seconds) {
    const double most = std::floor((kWavMostBytes - kWavHeadBytes) / (2.0 * s.rate_hz));
    if (*s.max_seconds > most) {
      return "--max-seconds: at most " + shell::number_text(most) + " for a WAV at " +
             std::to_string(s.rate_hz) + " Hz (the format's 4 GiB), not '" +
             shell::number_text(*s.max_seconds) + "'";
    }
  }
  return std::nullopt;
}

// Checks the song and the bank and works out the names the library gets. Says what is wrong
// and returns nothing when an input cannot be used.
std::optional<Names> check_inputs(const Settings& s) {
  std::string message;
  auto names = rolplay::check_inputs(s.song, s.bank, "(name one with --bank BANK)", message);
  if (!names) say(message);
  return names;
}

// Refuses outputs that name an input or each other (status 1) and outputs that cannot be
// written (status 2), before any is opened. Returns the status, or nothing.
std::optional<int> check_outputs(const Settings& s, const Names& n) {
  std::vector<std::pair<const char*, fs::path>> outputs;
  if (s.wav) outputs.emplace_back("-o", *s.wav);
  if (s.vgm) outputs.emplace_back("--vgm", *s.vgm);
  for (const auto& [option, path] : outputs) {
    for (const auto& [what, in] :
         {std::pair{"the song", n.song_file.real}, std::pair{"the bank", n.bank_file.real}}) {
      if (music_files::same_target(path, in)) {
        say(shown(path) + ": " + option + " names " + what + " of this run; choose another file");
        return shell::kBadUse;
      }
    }
  }
  if (s.wav && s.vgm && music_files::same_target(*s.wav, *s.vgm)) {
    say(shown(*s.vgm) + ": -o and --vgm name the same file");
    return shell::kBadUse;
  }
  for (const auto& [option, path] : outputs) {
    if (const auto problem = music_files::output_problem(path)) {
      say(*problem);
      return shell::kUnusable;
    }
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) try {
  CLI::App app{"Plays a ROL song with a BNK bank through the modelled PC's FM sound driver.",
               "rolplay"};
  Settings s;
  app.add_option("SONG", s.song, "the ROL song")->required();
  app.add_option("--bank", s.bank,
                 "the BNK bank (default: SONG's name .BNK, else STANDARD.BNK, "
                 "beside the song)");
  app.add_option("-o,--output", s.wav, "render to this WAV file as fast as possible");
  app.add_option("--rate", s.rate_hz, "the WAV's sample rate in Hz (8000 to 192000)")
      ->check(shell::range(8000, 192000))
      ->transform(whole_number());
  app.add_option("--loops", s.loops, "plays of the song (0: until stopped, audio device only)")
      ->check(shell::at_least(0, kMostLoops))
      ->transform(whole_number());
  app.add_option("--vgm", s.vgm, "log the chip's register writes to this VGM file");
  app.add_option("--max-seconds", s.max_seconds,
                 "stop after this many modelled seconds, more than 0 (default: none on the "
                 "device, 3600 for a file)")
      ->check(shell::above(0, kMostSeconds));
  app.add_option("--volume", s.volume, "output gain (0 to 16)")->check(shell::range(0.0, 16.0));
  app.add_flag("--no-tail", s.no_tail,
               "end a render at the end of the last play, as the notes still sound (by "
               "default it goes on until the chip is silent, at most 5 s)");
  if (const auto status = shell::parse(app, argc, argv)) return *status;

  if (const auto problem = settings_problem(s)) {
    say(*problem + " (see --help)");
    return shell::kBadUse;
  }
  shell::catch_stop_signals();
  const auto names = check_inputs(s);
  if (!names) return shell::kUnusable;
  if (const auto status = check_outputs(s, *names)) return *status;
  if (const int signo = shell::stop_signal()) return shell::signal_status(signo);
  for (const auto& note : names->notes) say(note);
  if (s.wav && !s.max_seconds) s.max_seconds = kDefaultFileSeconds;

  pc::MachineConfig config;
  config.drive_c = names->song_file.real.parent_path();
  if (!names->bank_beside) config.drive_d = names->bank_file.real.parent_path();
  config.interactive = !s.wav;
  config.console_to_stdout = false;
  pc::Machine machine(config);

  host::SoundOptions sound_options;
  sound_options.to_device = !s.wav;
  sound_options.wav = s.wav;
  sound_options.wav_rate_hz = s.rate_hz;
  sound_options.vgm = s.vgm;
  sound_options.volume = s.volume;
  std::string error;
  auto sound = host::install_sound(machine, sound_options, error);
  if (!sound) {
    say(shell::escaped(error));
    // A stop signal that ended the wait for a FIFO's reader is the reason.
    const int signo = shell::stop_signal();
    return signo ? shell::signal_status(signo) : shell::kUnusable;
  }
  std::unique_ptr<host::sdl::AudioOutput> device;
  if (!s.wav) {
    device = host::sdl::AudioOutput::open(*sound, error);
    if (!device) {
      // SDL's own wording is not for the user; what to do instead is.
      say("no audio device can be opened; render to a file with -o FILE.wav");
      return shell::kUnusable;
    }
  }
  if (s.max_seconds) {
    machine.set_time_limit(static_cast<std::uint64_t>(*s.max_seconds * 1e9), shell::kTimeLimit,
                           "--max-seconds");
  }

  host::player::Plan plan;
  plan.song = names->song;
  plan.bank = names->bank;
  plan.loops = s.loops;
  plan.to_device = !s.wav;
  if (s.wav && !s.no_tail) plan.silent = [&sound] { return sound->chip_silent(); };
  const bool stdout_taken =
      (s.wav && shell::is_standard_output(*s.wav)) || (s.vgm && shell::is_standard_output(*s.vgm));
  plan.on_set_up = [&] { tell_set_up(*names, stdout_taken ? stderr : stdout); };
  host::player::Outcome outcome;
  host::player::Progress progress(machine, isatty(STDERR_FILENO) != 0, s.loops);
  const pc::RunResult run = machine.run([&] { host::player::play(plan, progress, outcome); });
  progress.end();
  device.reset();
  const int status = report(s, *names, outcome, run);
  // A render that ran its course, reached --max-seconds or was stopped by a signal is
  // completed; after any other failure the outputs are let go and the targets stay as they were.
  const bool rendered =
      status == shell::kDone || status == shell::kTimeLimit || outcome.stopped_by != 0;
  if (!rendered) return status;
  const std::string finish_error = sound->finish();
  if (!finish_error.empty()) {
    say(shell::escaped(finish_error));
    return shell::kUnusable;  // a lost output outweighs how the run ended
  }
  tell_clipping(s, sound->wav_levels());
  return status;
} catch (...) {
  return shell::unexpected_failure("rolplay");
}
