#include "host/sdl/front_end.h"

#include <signal.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "host/core/frame_mailbox.h"
#include "host/core/recording.h"
#include "host/core/screenshot.h"
#include "host/core/text_screen.h"
#include "host/native/ender.h"
#include "host/native/terminal.h"
#include "host/sdl/audio.h"
#include "host/sdl/gamepads.h"
#include "host/sdl/keymap.h"
#include "host/sdl/window.h"
#include "host/video/recorder.h"
#include "shell/output_file.h"
#include "shell/status.h"
#include "shell/stop_signals.h"

namespace host::sdl {

namespace {

// Between events and frames the main thread sleeps in SDL's wait; the machine's thread wakes it
// with an event of its own when a frame that looks different is scanned out, or the run ends.
constexpr int kIdleWaitMs = 500;
constexpr int kHoldPollMs = 50;  // the last screen's look at the terminal and the signals
constexpr std::uint64_t kNsPerMs = 1'000'000;

// The next free walkdemo-NNN.png in the current directory.
std::filesystem::path next_screenshot_name() {
  char name[32];
  for (int n = 1; n < 1000; ++n) {
    std::snprintf(name, sizeof name, "walkdemo-%03d.png", n);
    if (!std::filesystem::exists(name)) return name;
  }
  return "walkdemo-999.png";
}

// Every key of a window run that does not come from its script: the window's keyboard, the
// pads, the terminal, the ender's Escape. Without a recording each key goes to the machine as
// it comes. With one, keys wait for the next whole modelled millisecond, where an event of the
// machine's own sends them and notes them: a script replays a key at such a time at the same
// point of the program.
class KeyInput {
 public:
  KeyInput(pc::Machine& machine, Recording* recording) : machine_(machine), recording_(recording) {
    if (recording_) machine_.schedule(kNsPerMs, [this] { poll(); });
  }

  // From any thread.
  void key(ScanCode key, bool press) {
    if (!recording_) {
      send(key, press);
      return;
    }
    std::lock_guard lock(mutex_);
    pending_.push_back({key, press});
  }
  void type(ScanCode k) {
    key(k, true);
    key(k, false);
  }

 private:
  struct Pending {
    ScanCode key;
    bool press = false;
  };

  void send(ScanCode key, bool press) {
    for (std::uint8_t b : press ? make_bytes(key) : break_bytes(key)) machine_.key_byte(b);
  }

  // On the machine's thread, every millisecond.
  void poll() {
    std::vector<Pending> keys;
    {
      std::lock_guard lock(mutex_);
      keys.swap(pending_);
    }
    const std::uint64_t now = machine_.now_ns();
    for (const Pending& k : keys) {
      send(k.key, k.press);
      recording_->key(now, k.press, k.key);
    }
    machine_.schedule(now + kNsPerMs, [this] { poll(); });
  }

  pc::Machine& machine_;
  Recording* recording_;
  std::mutex mutex_;
  std::vector<Pending> pending_;
};

// The window's keyboard: PC keys to the machine, the front end's own keys kept back.
class KeyboardRouter {
 public:
  KeyboardRouter(KeyInput& input, Window& window, const pc::Frame& shown, Recording* recording,
                 video::Recorder& recorder)
      : input_(input), window_(window), shown_(shown), recording_(recording), recorder_(recorder) {}

  void on_key(const SDL_KeyboardEvent& e) {
    const SDL_Scancode sc = e.keysym.scancode;
    if (sc < 0 || sc >= SDL_NUM_SCANCODES) return;
    const bool down = e.type == SDL_KEYDOWN;
    if (down && !e.repeat && own_key(e)) {
      held_back_[sc] = true;
      return;
    }
    if (held_back_[sc]) {
      if (!down) held_back_[sc] = false;
      return;
    }
    const auto key = pc_key(sc);
    if (!key) return;
    // A held key repeats its make code, as the keyboard's own auto-repeat does.
    input_.key(*key, down);
  }

 private:
  // Alt+Enter, F10 and F12 belong to the front end.
  bool own_key(const SDL_KeyboardEvent& e) {
    if (e.keysym.scancode == SDL_SCANCODE_RETURN && (e.keysym.mod & KMOD_ALT) != 0) {
      window_.toggle_fullscreen();
      return true;
    }
    if (e.keysym.scancode == SDL_SCANCODE_F12) {
      screenshot();
      return true;
    }
    if (e.keysym.scancode == SDL_SCANCODE_F10) {
      recorder_.toggle();
      return true;
    }
    return false;
  }

  void screenshot() {
    if (!shown_.graphics) {
      std::fprintf(stderr, "walkdemo: warning: no screenshot: the screen is in text mode\n");
      return;
    }
    const auto path = next_screenshot_name();
    if (const auto error = save_frame_png(path, shown_); !error.empty()) {
      std::fprintf(stderr, "walkdemo: warning: %s\n", error.c_str());
    } else {
      std::fprintf(stderr, "walkdemo: wrote %s\n", path.c_str());
      if (recording_) recording_->shot(shown_.time_ns, path);
    }
  }

  KeyInput& input_;
  Window& window_;
  const pc::Frame& shown_;
  Recording* recording_;
  video::Recorder& recorder_;
  std::array<bool, SDL_NUM_SCANCODES> held_back_{};
};

// After the program ended with a failure: its text screen stays up, with its last lines, until a
// key (in the window or, through `typed`, in the terminal), the window's close or a stop signal.
// Returns 128 + N after signal N.
std::optional<int> hold_last_screen(Window& window, const pc::Frame& screen,
                                    const std::atomic<bool>& typed) {
  window.show(screen);
  const sigset_t stops = shell::stop_signal_set();
  while (!typed) {
    // The stop signals stay blocked once the run has ended: take them here.
    timespec none{0, 0};
    if (const int signo = sigtimedwait(&stops, nullptr, &none); signo > 0) return 128 + signo;
    SDL_Event e;
    if (!SDL_WaitEventTimeout(&e, kHoldPollMs)) continue;
    do {
      if (e.type == SDL_QUIT || (e.type == SDL_KEYDOWN && e.key.repeat == 0)) return std::nullopt;
      if (e.type == SDL_WINDOWEVENT) window.redraw();
    } while (SDL_PollEvent(&e));
  }
  return std::nullopt;
}

// Whether SDL's video driver shows a window to anyone: when the display cannot be reached, SDL
// falls back to drawing off screen, which a run asks for only by name (SDL_VIDEODRIVER).
bool shown_anywhere() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr) return false;
  const std::string name = driver;
  if (name != "offscreen" && name != "dummy") return true;
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  return asked != nullptr && std::string(asked).find(name) != std::string::npos;
}

// Writes the recording with the run's settings and puts it in place; false (and a line on stderr)
// when it cannot be.
bool save_recording(Recording& recording, Session& session, std::uint32_t start_tick,
                    shell::OutputFile& file) {
  const Options& o = session.options();
  const std::uint64_t end_ns = session.machine().now_ns();
  // The script's shots up to the end, so that a replay writes them too.
  for (const ScriptEvent& ev : session.script().events) {
    const std::uint64_t at_ns = ev.time_ms * kNsPerMs;
    if (ev.action == ScriptEvent::Action::shot && at_ns <= end_ns) {
      recording.shot(at_ns == 0 ? 0 : at_ns - 1, ev.file);
    }
  }
  ScriptSettings settings;
  settings.speed = o.speed;
  settings.sound_driver = o.sound_driver;
  settings.volume = o.volume;
  settings.start_tick = start_tick;
  // The replay runs as long as the run did: past its last call (or to the same limit).
  const auto end_ms = end_ns / kNsPerMs + 2;  // whole milliseconds, as the script counts
  settings.max_seconds = o.max_seconds ? *o.max_seconds : static_cast<double>(end_ms) / 1000;
  const std::string text = recording.text(settings);
  std::string error;
  if (!file.write(text.data(), text.size(), error) || !file.commit(error)) {
    std::fprintf(stderr, "walkdemo: %s\n", error.c_str());
    return false;
  }
  return true;
}

}  // namespace

int run_window(const Options& options, const Program& program) {
  // Set once the session and the keys exist; the ender's actions run on its own thread.
  std::atomic<Session*> session_ptr{nullptr};
  std::atomic<KeyInput*> input_ptr{nullptr};
  RunEnder ender({[&] {
                    if (KeyInput* k = input_ptr) {
                      k->type(scan::kEscape);
                    } else if (Session* s = session_ptr) {  // before the window is up
                      for (auto b : make_bytes(scan::kEscape)) s->machine().key_byte(b);
                      for (auto b : break_bytes(scan::kEscape)) s->machine().key_byte(b);
                    }
                  },
                  [&](int status) {
                    if (Session* s = session_ptr) s->machine().request_stop(status, "");
                  },
                  [] { Terminal::restore(); }});

  // The video: from the start with --video, and whatever F10 starts.
  std::string video_error;
  const std::unique_ptr<video::Recorder> recorder =
      video::Recorder::create(video::video_settings(options), options.video, video_error);
  if (!recorder) {
    std::fprintf(stderr, "walkdemo: %s\n", video_error.c_str());
    return shell::kUnusable;
  }
  Session session(options, true, recorder.get());
  if (!session.error().empty()) {
    std::fprintf(stderr, "walkdemo: %s\n", session.error().c_str());
    return session.error_status();
  }
  session_ptr = &session;

  // The recording is put in place when the run has ended; it is opened now so that a target
  // that cannot be written stops the run before it starts.
  std::unique_ptr<shell::OutputFile> record_file;
  std::unique_ptr<Recording> recording;
  if (options.record) {
    std::string error;
    record_file = shell::OutputFile::open(*options.record, error);
    if (!record_file) {
      std::fprintf(stderr, "walkdemo: %s\n", error.c_str());
      return shell::kUnusable;
    }
    recording = std::make_unique<Recording>();
  }
  constexpr std::uint32_t kBiosTick = 0x46C;  // 0040:006C
  const std::uint32_t start_tick = session.machine().read32(kBiosTick);

  Video video;
  std::string error;
  if (video.ok() && !shown_anywhere()) {
    std::fprintf(stderr,
                 "walkdemo: no display for a window (SDL found only its '%s' video driver); run "
                 "it on a desktop, or with --headless --script FILE\n",
                 SDL_GetCurrentVideoDriver());
    return shell::kUnusable;
  }
  std::unique_ptr<Window> window =
      video.ok() ? Window::open(options.scale, error, options.scaling) : nullptr;
  if (!window) {
    std::fprintf(stderr,
                 "walkdemo: cannot open a window (%s); without a display, run with --headless "
                 "--script FILE\n",
                 video.ok() ? error.c_str() : video.error().c_str());
    return shell::kUnusable;
  }
  AudioDevice audio(session.sound());
  if (!audio.ok()) {
    std::fprintf(stderr, "walkdemo: warning: no audio device (%s); running silent\n",
                 audio.error().c_str());
  }

  const Uint32 wake_event = SDL_RegisterEvents(1);
  const auto wake = [wake_event] {
    SDL_Event e{};
    e.type = wake_event;
    SDL_PushEvent(&e);
  };
  // Only frames that look different go to the window (on the machine's thread).
  FrameMailbox mailbox;
  pc::Frame last_put;
  bool put_any = false;
  session.set_frame_listener([&](const pc::Frame& f) {
    if (put_any && same_picture(f, last_put)) return;
    last_put = f;
    put_any = true;
    mailbox.put(f);
    wake();
  });
  KeyInput input(session.machine(), recording.get());
  input_ptr = &input;
  if (recording) {
    session.set_key_observer(
        [&](ScanCode key, bool press) { recording->key(session.machine().now_ns(), press, key); });
  }
  std::atomic<bool> typed{false};  // a key in the terminal, for the last screen's hold
  Terminal terminal([&](ScanCode key, bool down) {
    typed = typed || down;
    input.key(key, down);
  });
  Gamepads pads([&](ScanCode key, bool press) { input.key(key, press); });

  pc::Frame shown;
  KeyboardRouter keyboard(input, *window, shown, recording.get(), *recorder);
  std::atomic<bool> done{false};
  pc::RunResult result;
  std::thread machine_thread([&] {
    result = session.run(program);
    done = true;
    wake();
  });

  while (!done) {
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, kIdleWaitMs)) {
      do {
        switch (e.type) {
          case SDL_QUIT:
            ender.close_requested();
            break;
          case SDL_KEYDOWN:
          case SDL_KEYUP:
            keyboard.on_key(e.key);
            break;
          case SDL_WINDOWEVENT:
            window->on_window_event(e.window);
            break;
          default:
            pads.on_event(e);
            break;
        }
      } while (SDL_PollEvent(&e));
    }
    if (mailbox.take(shown)) window->show(shown);
  }
  machine_thread.join();
  input_ptr = nullptr;
  ender.run_ended();
  const std::uint64_t underruns = session.sound().underruns();
  if (underruns > 0) {
    std::fprintf(stderr, "walkdemo: the audio device found nothing to play %llu time%s\n",
                 static_cast<unsigned long long>(underruns), underruns == 1 ? "" : "s");
  }
  // With WALKDEMO_AUDIO_STATS set in the environment, a line for the window's tests: what the
  // device took in the run, and how often it found nothing to play once playing had started.
  if (std::getenv("WALKDEMO_AUDIO_STATS") != nullptr && audio.ok()) {
    std::fprintf(stderr, "walkdemo: audio: %llu frames played, %llu with sound, %llu underruns\n",
                 static_cast<unsigned long long>(audio.frames_taken()),
                 static_cast<unsigned long long>(audio.frames_with_sound()),
                 static_cast<unsigned long long>(underruns));
  }
  session.set_frame_listener(nullptr);
  int status = session.finish(result);
  if (recording) {
    if (!save_recording(*recording, session, start_tick, *record_file)) status = shell::kUnusable;
  }
  if (program_failed(result) && !ender.end_begun()) {
    typed = false;
    if (const auto stopped = hold_last_screen(*window, session.machine().snapshot(), typed)) {
      return *stopped;
    }
  }
  return ender.exit_status(status);
}

}  // namespace host::sdl
