#include "host/sdl/front_end.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "host/ender.h"
#include "host/frame_mailbox.h"
#include "host/screenshot.h"
#include "host/sdl/audio.h"
#include "host/sdl/keymap.h"
#include "host/sdl/window.h"
#include "host/shell/status.h"
#include "host/terminal.h"
#include "host/video/recorder.h"

namespace host::sdl {

namespace {

constexpr int kEventWaitMs = 5;

// The next free walkdemo-NNN.png in the current directory.
std::filesystem::path next_screenshot_name() {
  char name[32];
  for (int n = 1; n < 1000; ++n) {
    std::snprintf(name, sizeof name, "walkdemo-%03d.png", n);
    if (!std::filesystem::exists(name)) return name;
  }
  return "walkdemo-999.png";
}

void type_key(pc::Machine& machine, ScanCode key) {
  for (std::uint8_t b : make_bytes(key)) machine.key_byte(b);
  for (std::uint8_t b : break_bytes(key)) machine.key_byte(b);
}

// The window's keyboard: PC keys to the machine, the front end's own keys kept back.
class KeyboardRouter {
 public:
  KeyboardRouter(pc::Machine& machine, Window& window, const pc::Frame& shown,
                 video::Recorder& recorder)
      : machine_(machine), window_(window), shown_(shown), recorder_(recorder) {}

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
    for (std::uint8_t b : down ? make_bytes(*key) : break_bytes(*key)) machine_.key_byte(b);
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
    }
  }

  pc::Machine& machine_;
  Window& window_;
  const pc::Frame& shown_;
  video::Recorder& recorder_;
  std::array<bool, SDL_NUM_SCANCODES> held_back_{};
};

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

}  // namespace

int run_window(const Options& options, const Program& program) {
  // Set once the session and the terminal exist; the ender's actions run on its own thread.
  std::atomic<Session*> session_ptr{nullptr};
  RunEnder ender({[&] {
                    if (Session* s = session_ptr) type_key(s->machine(), scan::kEscape);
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
    return shell::kUnusable;
  }
  session_ptr = &session;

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

  FrameMailbox mailbox;
  session.set_frame_listener([&](const pc::Frame& f) { mailbox.put(f); });
  Terminal terminal([&](ScanCode key) { type_key(session.machine(), key); });

  pc::Frame shown;
  KeyboardRouter keyboard(session.machine(), *window, shown, *recorder);
  std::atomic<bool> done{false};
  pc::RunResult result;
  std::thread machine_thread([&] {
    result = session.run(program);
    done = true;
  });

  while (!done) {
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, kEventWaitMs)) {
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
            window->redraw();
            break;
          default:
            break;
        }
      } while (SDL_PollEvent(&e));
    }
    if (mailbox.take(shown)) window->show(shown);
  }
  machine_thread.join();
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
  return ender.exit_status(session.finish(result));
}

}  // namespace host::sdl
