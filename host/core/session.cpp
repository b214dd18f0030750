#include "host/core/session.h"

#include <cstdio>

#include "host/core/run_files.h"
#include "pc/layout.h"
#include "shell/files.h"
#include "shell/status.h"

namespace host {

namespace {

constexpr std::uint64_t kNsPerMs = 1'000'000;

void warn(const std::string& text) {
  std::fprintf(stderr, "walkdemo: warning: %s\n", shell::escaped(text).c_str());
}

std::string seconds_text(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", s);
  return buf;
}

}  // namespace

bool program_failed(const pc::RunResult& result) {
  using How = pc::RunResult::How;
  return (result.how == How::returned || result.how == How::exited) && result.status != 0;
}

std::uint32_t tick_at_time_of_day(std::uint32_t seconds) {
  return static_cast<std::uint32_t>(std::uint64_t{seconds} * pc::kPitHz / 65536);
}

Session::Session(const Options& options, bool interactive, SessionOutputs outputs)
    : options_(options), capture_(outputs.capture) {
  std::string script_name;
  if (options.script) {
    ScriptResult parsed = load_script(*options.script);
    if (!parsed.ok()) {
      error_ = parsed.error;
      return;
    }
    script_ = std::move(parsed.script);
    script_name = options.script->string();
    options_ = with_settings(options, script_.settings);
  }
  auto refused = place_shots(script_, script_name, options_);
  if (!refused) refused = check_outputs(script_, script_name, options_);
  if (refused) {
    error_ = refused->message;
    error_status_ = refused->status;
    return;
  }
  const Script& script = script_;

  pc::MachineConfig config;
  config.drive_c = options_.data_dir;
  config.speed = options_.speed;
  config.interactive = interactive;
  // Interactive, the BIOS tick starts at the time of day (the machine reads the clock itself).
  config.start_tick = tick_at_time_of_day(options_.clock_s.value_or(0));
  if (!options_.clock_s && script_.settings.start_tick) {
    config.start_tick = *script_.settings.start_tick;
  }
  config.console_to_stderr = (options_.wav && shell::is_standard_output(*options_.wav)) ||
                             (options_.vgm && shell::is_standard_output(*options_.vgm));
  machine_ = std::make_unique<pc::Machine>(config);

  SoundOptions sound;
  sound.install_driver = options_.sound_driver;
  sound.to_device = interactive;
  sound.wav = options_.wav;
  sound.wav_rate_hz = options_.rate_hz;
  sound.wav_most_seconds = time_limit_seconds(options_);
  // A WAV that cannot be written (a full disk, a reader gone) ends the run, which then fails.
  sound.on_wav_failure = [machine = machine_.get()] {
    machine->request_stop(shell::kUnusable, "");
  };
  sound.vgm = options_.vgm;
  sound.volume = options_.volume;
  sound.capture = capture_;
  sound_ = outputs.install_sound(*machine_, sound, error_);
  if (!sound_) {
    error_ = shell::escaped(error_);
    return;
  }

  shots_ = std::make_unique<ShotTaker>(script, script_name, warn, std::move(outputs.encode_shot));
  machine_->set_scanout([this](const pc::Frame& frame) {
    shots_->on_frame(frame);
    if (capture_) capture_->frame(frame);
    std::lock_guard lock(listener_mutex_);
    if (listener_) listener_(frame);
  });
  schedule_keys(script);
  if (const auto limit_s = time_limit_seconds(options_)) {
    const auto limit_ns = static_cast<std::uint64_t>(*limit_s * 1e9);
    machine_->set_time_limit(limit_ns, kExitTimeLimit,
                             "stopped at --max-seconds " + seconds_text(*limit_s) +
                                 " (modelled time); the program had not ended");
  }
}

Session::~Session() = default;

void Session::set_frame_listener(std::function<void(const pc::Frame&)> listener) {
  std::lock_guard lock(listener_mutex_);
  listener_ = std::move(listener);
}

void Session::send(const std::vector<std::uint8_t>& bytes) {
  for (std::uint8_t b : bytes) machine_->key_byte(b);
}

void Session::send_key(ScanCode key, bool press) {
  send(press ? make_bytes(key) : break_bytes(key));
  if (key_observer_) key_observer_(key, press);
}

void Session::schedule_keys(const Script& script) {
  using A = ScriptEvent::Action;
  for (const auto& ev : script.events) {
    const std::uint64_t at_ns = ev.time_ms * kNsPerMs;
    switch (ev.action) {
      case A::press:
        machine_->schedule(at_ns, [this, key = ev.key] { send_key(key, true); });
        break;
      case A::release:
        machine_->schedule(at_ns, [this, key = ev.key] { send_key(key, false); });
        break;
      case A::tap:
        machine_->schedule(at_ns, [this, key = ev.key] { send_key(key, true); });
        machine_->schedule(at_ns + kTapHoldMs * kNsPerMs,
                           [this, key = ev.key] { send_key(key, false); });
        break;
      case A::shot:
        break;  // taken from the scanned-out frames
    }
  }
}

pc::RunResult Session::run(const Program& program) {
  return machine_->run(program);
}

// Whatever way the run ended (returned, exited, stopped by a signal or the time limit, a machine
// fault), the files hold what it did up to then and are put in place. Only a session that never
// ran (a set-up failure) leaves its outputs untouched, through the destructors.
int Session::finish(const pc::RunResult& result) {
  return complete(result, nullptr);
}

int Session::finish(const pc::RunResult& result, std::vector<ShotTaker::Taken>& shots) {
  return complete(result, &shots);
}

int Session::complete(const pc::RunResult& result, std::vector<ShotTaker::Taken>* shots) {
  bool unusable = false;
  // The sound first: a file that failed (a full disk) is gone before the shots are written.
  if (const std::string error = sound_->finish(); !error.empty()) {
    std::fprintf(stderr, "walkdemo: %s\n", shell::escaped(error).c_str());
    unusable = true;
  }
  // Then the video, which has had every sample now.
  if (capture_) {
    if (const std::string error = capture_->finish(); !error.empty()) {
      std::fprintf(stderr, "walkdemo: %s\n", error.c_str());
      unusable = true;
    }
  }
  if (shots) {
    *shots = shots_->hand_over(machine_->now_ns());
  } else {
    for (const std::string& error : shots_->finish(machine_->now_ns())) {
      std::fprintf(stderr, "walkdemo: %s\n", shell::escaped(error).c_str());
      unusable = true;
    }
  }
  using How = pc::RunResult::How;
  if ((result.how == How::stopped || result.how == How::fault) && !result.message.empty()) {
    std::fprintf(stderr, "walkdemo: %s\n", result.message.c_str());
  }
  // The program's own failure: its lines are its own, on its console; ours says how it ended.
  if (program_failed(result)) {
    std::fprintf(stderr, "walkdemo: the program ended with status %d\n", result.status);
  }
  // An output that could not be written outweighs how the run ended.
  return unusable ? shell::kUnusable : result.status;
}

}  // namespace host
