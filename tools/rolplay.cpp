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
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "host/core/sound.h"
#include "host/sdl/audio_device.h"
#include "shell/files.h"
#include "shell/options.h"
#include "shell/status.h"
#include "shell/stop_signals.h"
#include "song_tools/rolplay_inputs.h"
#include "song_tools/rolplay_run.h"

namespace {

void say(const std::string& line) {
  std::fprintf(stderr, "rolplay: %s\n", line.c_str());
}

}  // namespace

int main(int argc, char** argv) try {
  CLI::App app{"Plays a ROL song with a BNK bank through the modelled PC's FM sound driver.",
               "rolplay"};
  rolplay::Command s;
  app.add_option("SONG", s.song, "the ROL song")->required();
  app.add_option("--bank", s.bank,
                 "the BNK bank (default: SONG's name .BNK, else STANDARD.BNK, "
                 "beside the song)");
  app.add_option("-o,--output", s.wav, "render to this WAV file as fast as possible");
  app.add_option("--rate", s.rate_hz, "the WAV's sample rate in Hz (8000 to 192000)")
      ->check(shell::range(8000, 192000))
      ->transform(shell::whole_number(1e15));
  app.add_option("--loops", s.loops, "plays of the song (0: until stopped, audio device only)")
      ->check(shell::at_least(0, rolplay::kMostLoops))
      ->transform(shell::whole_number(1e15));
  app.add_option("--vgm", s.vgm, "log the chip's register writes to this VGM file");
  app.add_option("--max-seconds", s.max_seconds,
                 "stop after this many modelled seconds, more than 0 (default: none on the "
                 "device, 3600 for a file)")
      ->check(shell::above(0, rolplay::kMostSeconds));
  app.add_option("--volume", s.volume, "output gain (0 to 16)")->check(shell::range(0.0, 16.0));
  app.add_flag("--no-tail", s.no_tail,
               "end a render at the end of the last play, as the notes still sound (by "
               "default it goes on until the chip is silent, at most 5 s)");
  if (const auto status = shell::parse(app, argc, argv)) return *status;

  if (const auto problem = rolplay::command_problem(s)) {
    say(*problem + " (see --help)");
    return shell::kBadUse;
  }
  shell::catch_stop_signals();
  std::string message;
  const auto names = rolplay::check_inputs(s.song, s.bank, "(name one with --bank BANK)", message);
  if (!names) {
    say(message);
    return shell::kUnusable;
  }
  if (const auto status = rolplay::outputs_problem(s, *names, message)) {
    say(message);
    return *status;
  }
  if (const int signo = shell::stop_signal()) return shell::signal_status(signo);

  rolplay::RunSettings settings = rolplay::run_settings(s);
  settings.progress_shown = isatty(STDERR_FILENO) != 0;
  // The song line goes to standard output, or to stderr when stdout carries an output file.
  const bool stdout_taken =
      (s.wav && shell::is_standard_output(*s.wav)) || (s.vgm && shell::is_standard_output(*s.vgm));
  std::FILE* line_out = stdout_taken ? stderr : stdout;
  std::unique_ptr<host::sdl::AudioOutput> device;
  rolplay::RunVoice voice;
  voice.say = say;
  voice.song_line = [line_out](const std::string& line) {
    std::fprintf(line_out, "%s\n", line.c_str());
    std::fflush(line_out);
  };
  voice.after_run = [&device] { device.reset(); };
  rolplay::Run run(*names, settings, voice);
  if (const auto status = run.set_up(host::install_sound)) return *status;
  if (!s.wav) {
    std::string error;
    device = host::sdl::AudioOutput::open(run.sound(), error);
    if (!device) {
      // SDL's own wording is not for the user; what to do instead is.
      say("no audio device can be opened; render to a file with -o FILE.wav");
      return shell::kUnusable;
    }
  }
  return run.play();
} catch (...) {
  return shell::unexpected_failure("rolplay");
}
