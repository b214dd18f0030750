// The song player of the web page (music.html): rolplay in the module. The page puts the song
// and the banks into a folder of the module's file system and names them, relative to it, as
// rolplay's command line would; the player checks them and chooses the bank as rolplay does,
// then runs host/player's program on a thread of its own: to the page's audio worklet as the
// machine's time follows the wall clock, or rendered without pacing into the chip's samples at
// 49716 Hz, as `rolplay SONG -o FILE --rate 49716` writes them. What rolplay would say on
// standard error the page shows in its words; its progress line too.
#include <emscripten/emscripten.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/wav_header.h"
#include "host/web/web_sound.h"
#include "pc/machine.h"
#include "shell/files.h"
#include "shell/status.h"
#include "song_tools/rolplay_inputs.h"
#include "song_tools/rolplay_run.h"

namespace {

constexpr int kRunning = -1;
// A render keeps every sample in the module's memory, so it ends sooner than rolplay's hour.
constexpr std::uint64_t kRenderMostSeconds = 600;

enum class Mode { render = 0, play = 1 };

// One run of the player: what it was asked, what it says, and the thread it runs on.
class PlayerRun {
 public:
  PlayerRun(std::string folder, std::string song, std::string bank, Mode mode, int loops,
            std::string bank_hint)
      : folder_(std::move(folder)),
        song_(std::move(song)),
        bank_(std::move(bank)),
        hint_(std::move(bank_hint)),
        mode_(mode),
        loops_(loops) {}

  // Detached: the page's thread never waits for it. Setting the status is the last thing the
  // thread does with the run.
  void start() {
    std::thread([this] { status_ = run(); }).detach();
  }

  int status() const { return status_; }
  void stop() {
    stop_asked_ = true;
    std::lock_guard lock(mutex_);
    if (machine_) machine_->request_stop(shell::kInterrupted, "stopped");
  }

  // What the page reads; copies, as the run's thread writes them.
  std::string messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  std::string info() const {
    std::lock_guard lock(mutex_);
    return info_;
  }
  std::string progress() const {
    std::lock_guard lock(mutex_);
    return progress_;
  }

  // The run's sound once it is installed, else null.
  host::web::WebSound* sound() { return sound_view_; }
  const std::string& wav_head() const { return wav_head_; }

 private:
  void say(const std::string& line) {
    std::lock_guard lock(mutex_);
    messages_ += (messages_.empty() ? "" : "\n") + ("rolplay: " + line);
  }

  int run();
  void make_wav_head();

  const std::string folder_, song_, bank_, hint_;
  const Mode mode_;
  const int loops_;

  mutable std::mutex mutex_;  // guards the texts and machine_
  std::string messages_, info_, progress_;
  std::optional<rolplay::Names> names_;
  std::unique_ptr<rolplay::Run> run_;
  pc::Machine* machine_ = nullptr;                         // run_'s
  std::atomic<host::web::WebSound*> sound_view_{nullptr};  // run_'s sound, for the page's thread
  std::string wav_head_;
  std::atomic<bool> stop_asked_{false};
  std::atomic<int> status_{kRunning};
};

int PlayerRun::run() {
  // The names lie in the folder; the module's working folder, which all its threads share, is
  // left alone.
  struct stat st {};
  const int folder_errno = ::stat(folder_.c_str(), &st) != 0 ? errno
                           : S_ISDIR(st.st_mode)             ? 0
                                                             : ENOTDIR;
  if (folder_errno != 0) {
    say(shell::escaped(folder_) + ": " + shell::errno_text(folder_errno));
    return shell::kUnusable;
  }
  std::string message;
  const auto bank = bank_.empty() ? std::nullopt : std::optional<std::filesystem::path>(bank_);
  const auto names = rolplay::check_inputs(song_, bank, hint_, message, folder_);
  if (!names) {
    say(message);
    return shell::kUnusable;
  }
  names_ = std::move(names);

  rolplay::RunSettings settings;
  settings.loops = mode_ == Mode::render ? 1 : loops_;
  settings.to_device = mode_ == Mode::play;
  settings.sound.wav_rate_hz = host::web::AudioStream::kRateHz;
  if (mode_ == Mode::render) {
    settings.most_seconds = kRenderMostSeconds;
    settings.limit_name = "the page's longest render";
  }
  rolplay::RunVoice voice;
  voice.say = [this](const std::string& line) { say(line); };
  voice.song_line = [this](const std::string& line) {
    std::lock_guard lock(mutex_);
    info_ = line;
  };
  voice.progress = [this](const std::string& line) {
    std::lock_guard lock(mutex_);
    progress_ = line;
  };
  voice.on_machine = [this](pc::Machine& machine) {
    std::lock_guard lock(mutex_);
    machine_ = &machine;
    if (stop_asked_) machine.request_stop(shell::kInterrupted, "stopped");
  };
  voice.stopped_by_caller = [this] { return stop_asked_.load(); };
  run_ = std::make_unique<rolplay::Run>(*names_, settings, voice);
  host::web::WebSound* sound = nullptr;
  const auto status = run_->set_up(
      [&sound](pc::Machine& machine, const host::SoundOptions& options, std::string& error) {
        auto made = host::web::install_web_sound(machine, options, error);
        sound = made.get();
        return std::unique_ptr<host::Sound>(std::move(made));
      });
  if (status) return *status;
  sound_view_ = sound;
  const int played = run_->play();
  if (mode_ == Mode::render && (played == shell::kDone || played == shell::kTimeLimit)) {
    make_wav_head();
  }
  return played;
}

// A WAV file's header for the kept samples, at the chip's rate. The page's longest render
// stays far within the sizes' 32 bits (the second is the time limit's last block).
static_assert((kRenderMostSeconds + 1) * host::web::AudioStream::kRateHz * 2 <=
                  audio::kWavMostDataBytes,
              "a render the page allows must fit a WAV file");
void PlayerRun::make_wav_head() {
  const auto head =
      audio::wav_header(host::web::AudioStream::kRateHz, sound()->samples().size() * 2);
  wav_head_.assign(head.begin(), head.end());
}

std::unique_ptr<PlayerRun>& current() {
  static std::unique_ptr<PlayerRun> run;
  return run;
}

// Runs whose ring an audio worklet may still read: never freed.
std::vector<std::unique_ptr<PlayerRun>>& kept() {
  static std::vector<std::unique_ptr<PlayerRun>> runs;
  return runs;
}

}  // namespace

// The module's interface to the player's page. Every function runs on the page's thread.
extern "C" {

// Starts the player on the song `song` and the bank `bank` ("": chosen as rolplay chooses) of
// the module's folder `folder`, both relative to it as rolplay's command line names them:
// rendered (`play` 0) or played to the page's audio (`play` 1) `loops` times (0: until stopped).
// `bank_hint` ends the line that says no bank was found. 0, or 1 while a run goes on.
EMSCRIPTEN_KEEPALIVE int rolplay_start(const char* folder, const char* song, const char* bank,
                                       int play, int loops, const char* bank_hint) {
  auto& run = current();
  if (run && run->status() == kRunning) return shell::kBadUse;
  run.reset();
  run = std::make_unique<PlayerRun>(folder, song, bank, play ? Mode::play : Mode::render, loops,
                                    bank_hint);
  run->start();
  return shell::kDone;
}

// Keeps the run that has ended, with its ring, for as long as the module lives: the page's
// worklet did not let go of it.
EMSCRIPTEN_KEEPALIVE void rolplay_keep() {
  auto& run = current();
  if (run && run->status() != kRunning) kept().push_back(std::move(run));
}

// The run's exit status once it has ended (rolplay's), -1 while it runs.
EMSCRIPTEN_KEEPALIVE int rolplay_status() {
  return current() ? current()->status() : shell::kUnusable;
}

// Ends the run at once: a play ends with status 0, a render with 130 and no samples kept.
EMSCRIPTEN_KEEPALIVE void rolplay_stop() {
  if (current()) current()->stop();
}

// What rolplay would write on standard error, line by line; the song line it would write on
// standard output once the song is set up; its progress line, as it goes.
EMSCRIPTEN_KEEPALIVE const char* rolplay_messages() {
  static std::string text;
  text = current() ? current()->messages() : "";
  return text.c_str();
}
EMSCRIPTEN_KEEPALIVE const char* rolplay_info() {
  static std::string text;
  text = current() ? current()->info() : "";
  return text.c_str();
}
EMSCRIPTEN_KEEPALIVE const char* rolplay_progress() {
  static std::string text;
  text = current() ? current()->progress() : "";
  return text.c_str();
}

// The ring the audio worklet drains while a song plays (host/web/audio_stream.h), or null.
EMSCRIPTEN_KEEPALIVE const void* rolplay_audio_ring() {
  auto& run = current();
  if (!run || !run->sound() || !run->sound()->stream()) return nullptr;
  return run->sound()->stream()->ring();
}

// After a render that ran its course: the chip's samples from power-on, and the WAV file's
// header for them (the file is the header, then the samples as they lie in memory).
EMSCRIPTEN_KEEPALIVE const std::int16_t* rolplay_samples() {
  auto& run = current();
  if (!run || run->status() == kRunning || run->wav_head().empty()) return nullptr;
  return run->sound()->samples().data();
}
EMSCRIPTEN_KEEPALIVE int rolplay_sample_count() {
  auto& run = current();
  if (!run || run->status() == kRunning || run->wav_head().empty()) return 0;
  return static_cast<int>(run->sound()->samples().size());
}
EMSCRIPTEN_KEEPALIVE const char* rolplay_wav_head() {
  auto& run = current();
  if (!run || run->status() == kRunning) return nullptr;
  return run->wav_head().empty() ? nullptr : run->wav_head().data();
}

}  // extern "C"
