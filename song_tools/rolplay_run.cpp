#include "song_tools/rolplay_run.h"

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "shell/files.h"
#include "shell/options.h"
#include "shell/status.h"
#include "shell/stop_signals.h"

namespace rolplay {

namespace {

constexpr double kDefaultFileSeconds = 3600.0;  // a render stops here unless told otherwise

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

}  // namespace

RunSettings run_settings(const Command& c) {
  RunSettings settings;
  settings.loops = c.loops;
  settings.to_device = !c.wav;
  settings.sound.wav = c.wav;
  settings.sound.wav_rate_hz = c.rate_hz;
  settings.sound.vgm = c.vgm;
  settings.sound.volume = c.volume;
  settings.tail = !c.no_tail;
  settings.most_seconds = c.max_seconds;
  if (c.wav && !c.max_seconds) settings.most_seconds = kDefaultFileSeconds;
  settings.limit_name = "--max-seconds";
  return settings;
}

Run::Run(const Names& names, RunSettings settings, RunVoice voice)
    : names_(names), settings_(std::move(settings)), voice_(std::move(voice)) {}

Run::~Run() = default;

std::optional<int> Run::set_up(const SoundInstaller& install) {
  for (const auto& note : names_.notes) voice_.say(note);
  pc::MachineConfig config;
  config.drive_c = names_.song_file.real.parent_path();
  if (!names_.bank_beside) config.drive_d = names_.bank_file.real.parent_path();
  config.interactive = settings_.to_device;
  config.console_to_stdout = false;
  machine_ = std::make_unique<pc::Machine>(config);
  if (voice_.on_machine) voice_.on_machine(*machine_);

  host::SoundOptions options = settings_.sound;
  options.to_device = settings_.to_device;
  std::string error;
  sound_ = install(*machine_, options, error);
  if (!sound_) {
    voice_.say(shell::escaped(error));
    // A stop signal that ended the wait for a FIFO's reader is the reason.
    const int signo = shell::stop_signal();
    return signo ? shell::signal_status(signo) : shell::kUnusable;
  }
  if (settings_.most_seconds) {
    machine_->set_time_limit(static_cast<std::uint64_t>(*settings_.most_seconds * 1e9),
                             shell::kTimeLimit, settings_.limit_name);
  }
  return std::nullopt;
}

int Run::play() {
  host::player::Plan plan;
  plan.song = names_.song;
  plan.bank = names_.bank;
  plan.loops = settings_.loops;
  plan.to_device = settings_.to_device;
  if (!settings_.to_device && settings_.tail)
    plan.silent = [this] { return sound_->chip_silent(); };
  plan.on_set_up = [this] {
    const std::string missing = missing_text(names_);
    if (!missing.empty()) voice_.say(missing);
    voice_.song_line(song_text(names_));
  };
  host::player::Outcome outcome;
  host::player::Progress progress(*machine_, settings_.progress_shown, settings_.loops);
  if (voice_.progress) progress.set_listener(voice_.progress);
  const pc::RunResult result = machine_->run([&] { host::player::play(plan, progress, outcome); });
  progress.end();
  if (voice_.after_run) voice_.after_run();
  const int status = report(outcome, result);
  // A render that ran its course, reached the time limit or was stopped by a signal is
  // completed; after any other failure the outputs are let go and the targets stay as they were.
  const bool rendered =
      status == shell::kDone || status == shell::kTimeLimit || outcome.stopped_by != 0;
  if (!rendered) return status;
  const std::string finish_error = sound_->finish();
  if (!finish_error.empty()) {
    voice_.say(shell::escaped(finish_error));
    return shell::kUnusable;  // a lost output outweighs how the run ended
  }
  tell_clipping();
  return status;
}

// The run's status and its line. The inputs were checked before the run, so a failed set-up
// here means a file changed under the player.
int Run::report(const host::player::Outcome& out, const pc::RunResult& result) {
  if (result.how == pc::RunResult::How::fault) {
    voice_.say("the machine stopped: " + result.message);
    return shell::kUnusable;
  }
  if (out.stopped_by != 0) {
    voice_.say(std::string("interrupted by ") + signal_name(out.stopped_by) +
               (settings_.to_device ? "" : "; the files hold what was rendered so far"));
    return shell::signal_status(out.stopped_by);
  }
  if (result.how == pc::RunResult::How::stopped) {
    if (voice_.stopped_by_caller && voice_.stopped_by_caller()) {
      return settings_.to_device ? shell::kDone : shell::kInterrupted;
    }
    const double most = settings_.most_seconds.value_or(0);
    voice_.say("stopped at " + shell::number_text(most) + " modelled second" +
               (most == 1 ? "" : "s") + " (" + result.message + ")");
    return shell::kTimeLimit;
  }
  if (const auto problem = outcome_problem(names_, out.driver, out.setup)) {
    voice_.say(*problem);
    return shell::kUnusable;
  }
  return shell::kDone;
}

// After a render whose volume drove samples past full scale: how many, and the peak.
void Run::tell_clipping() {
  const host::Sound::Levels levels = sound_->wav_levels();
  if (levels.clipped == 0 || !settings_.sound.wav) return;
  char peak[64];
  std::snprintf(peak, sizeof peak, "%.2f times full scale, %+.1f dBFS", levels.peak,
                20.0 * std::log10(levels.peak));
  voice_.say(shell::escaped(settings_.sound.wav->string()) + ": " + std::to_string(levels.clipped) +
             " sample" + (levels.clipped == 1 ? "" : "s") + " clipped at --volume " +
             shell::number_text(settings_.sound.volume) + " (peak " + peak + ")");
}

}  // namespace rolplay
