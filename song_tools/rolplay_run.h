// One run of rolplay, for rolplay and the web page's player alike: the modelled PC with the
// song's folder as drive C: (and the bank's as D: when it lies elsewhere), the sound installed
// in it, host/player's program run on it, and the run's status and what it says about it.
// Where the sound goes and how its lines are shown is the caller's.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/core/sound.h"
#include "host/player/player.h"
#include "pc/machine.h"
#include "song_tools/rolplay_inputs.h"

namespace rolplay {

// Installs the sound into the machine before it runs (host::install_sound's form); nothing,
// with `error` set, when it cannot.
using SoundInstaller = std::function<std::unique_ptr<host::Sound>(
    pc::Machine&, const host::SoundOptions&, std::string& error)>;

struct RunSettings {
  int loops = 1;             // 0: until stopped
  bool to_device = true;     // played as the machine's time follows the wall clock, else rendered
  host::SoundOptions sound;  // its to_device is the run's
  bool tail = true;          // a render goes on until the chip is silent (Plan::silent)
  // The time limit in modelled seconds, and the name the line that tells it gives it.
  std::optional<double> most_seconds;
  std::string limit_name;
  bool progress_shown = false;  // the progress line on standard error
};

// A run as rolplay's command line asks for it: a render (-o) stops at --max-seconds, by default
// an hour of modelled time.
RunSettings run_settings(const Command& c);

// What the run tells, and when: on the machine's thread while it runs, else on the caller's.
struct RunVoice {
  // A line of what rolplay writes on standard error, without "rolplay: ".
  std::function<void(const std::string&)> say;
  // The song line (song_text), once the song is set up.
  std::function<void(const std::string&)> song_line;
  // Each progress line as it is drawn, or none.
  std::function<void(const std::string&)> progress;
  // The machine, once made and before it runs (a page keeps it to stop it).
  std::function<void(pc::Machine&)> on_machine;
  // Whether the caller stopped the machine (Machine::request_stop): a play so stopped ends
  // with status 0, a render with 130 and its outputs let go.
  std::function<bool()> stopped_by_caller;
  // After the run, before its status is worked out (the audio device is let go).
  std::function<void()> after_run;
};

class Run {
 public:
  Run(const Names& names, RunSettings settings, RunVoice voice);
  ~Run();
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // Tells the notes, makes the machine and installs the sound. A status when that fails
  // (its line told).
  std::optional<int> set_up(const SoundInstaller& install);
  // After set_up.
  pc::Machine& machine() { return *machine_; }
  host::Sound& sound() { return *sound_; }

  // Plays the song and completes the outputs; the run's status (shell/status.h), its lines
  // told.
  int play();

 private:
  int report(const host::player::Outcome& out, const pc::RunResult& result);
  void tell_clipping();

  const Names& names_;
  const RunSettings settings_;
  const RunVoice voice_;
  std::unique_ptr<pc::Machine> machine_;
  std::unique_ptr<host::Sound> sound_;
};

}  // namespace rolplay
