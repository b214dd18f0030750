#include "host/web/front_end.h"

#include <emscripten/emscripten.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "host/core/frame_mailbox.h"
#include "host/core/options.h"
#include "host/core/scaling.h"
#include "host/core/screenshot.h"
#include "host/core/text_screen.h"
#include "host/web/keymap.h"
#include "host/web/web_sound.h"
#include "shell/status.h"

namespace host::web {

constexpr int kRunning = -1;
constexpr const char* kDataDir = "/data";  // the module's data files (preloaded)

namespace {
// A shot as the page takes it: the 320x200 colour indices, then the 256 colour registers as
// 8-bit R, G, B (what an indexed PNG of the frame holds).
constexpr std::size_t kShotPixels = std::size_t{kScreenWidth} * kScreenHeight;

std::optional<std::vector<unsigned char>> frame_bytes(const pc::Frame& frame, std::string&) {
  const IndexedImage image = frame_image(frame);
  std::vector<unsigned char> bytes(image.pixels.begin(), image.pixels.end());
  bytes.insert(bytes.end(), image.palette.begin(), image.palette.end());
  return bytes;
}

// One run of the program: its session, the thread it runs on, and what it left.
class Run {
 public:
  Run(const Options& options, bool interactive)
      : session_(options, interactive,
                 {.install_sound =
                      [this](pc::Machine& machine, const SoundOptions& o, std::string& error) {
                        auto sound = install_web_sound(machine, o, error);
                        sound_ = sound.get();
                        return std::unique_ptr<Sound>(std::move(sound));
                      },
                  .encode_shot = frame_bytes}) {}

  // Only a run that has ended (or never started) is destroyed: the page's thread never waits.
  ~Run() = default;

  const std::string& error() const { return session_.error(); }

  void start(const Program& program) {
    session_.set_frame_listener([this](const pc::Frame& f) { mailbox_.put(f); });
    // Detached: the page's thread must never block on it. Setting the status is the last
    // thing the thread does with the run.
    std::thread([this, program] {
      const pc::RunResult result = session_.run(program);
      session_.set_frame_listener(nullptr);
      status_ = session_.finish(result, shots_);
    }).detach();
  }

  // The exit status once the run has ended, else kRunning.
  int status() const { return status_; }

  pc::Machine& machine() { return session_.machine(); }
  WebSound* sound() { return sound_; }
  FrameMailbox& mailbox() { return mailbox_; }
  // After the run.
  const std::vector<ShotTaker::Taken>& shots() const { return shots_; }

 private:
  WebSound* sound_ = nullptr;  // owned by the session
  Session session_;
  FrameMailbox mailbox_;
  std::vector<ShotTaker::Taken> shots_;
  std::atomic<int> status_{kRunning};
};

// The page's state: the program, the run, and the picture it last drew. One per module, reached
// by the exported functions below; only the page's thread touches it.
struct Page {
  Program program;
  std::unique_ptr<Run> run;
  pc::Frame shown;
  std::vector<std::uint8_t> rgba;  // the shown frame as canvas pixels
  std::vector<std::uint32_t> text_pixels;
  int width = 0;
  int height = 0;
  int placement[7] = {};
};

Page& page() {
  static Page p;
  return p;
}

// The shown frame as R, G, B, A bytes: mode 13h through its colour registers, the text screen
// with its font and colours.
void convert(Page& p) {
  const pc::Frame& f = p.shown;
  if (f.graphics) {
    const auto palette = palette_rgb8(f);
    p.width = kScreenWidth;
    p.height = kScreenHeight;
    p.rgba.resize(kShotPixels * 4);
    for (std::size_t i = 0; i < kShotPixels; ++i) {
      const std::uint8_t index = i < f.pixels.size() ? f.pixels[i] : 0;
      p.rgba[4 * i] = palette[3 * index];
      p.rgba[4 * i + 1] = palette[3 * index + 1];
      p.rgba[4 * i + 2] = palette[3 * index + 2];
      p.rgba[4 * i + 3] = 0xFF;
    }
    return;
  }
  render_text(f, p.text_pixels);
  p.width = kTextWidth;
  p.height = kTextHeight;
  p.rgba.resize(p.text_pixels.size() * 4);
  for (std::size_t i = 0; i < p.text_pixels.size(); ++i) {
    const std::uint32_t c = p.text_pixels[i];  // 0xFFRRGGBB
    p.rgba[4 * i] = static_cast<std::uint8_t>(c >> 16);
    p.rgba[4 * i + 1] = static_cast<std::uint8_t>(c >> 8);
    p.rgba[4 * i + 2] = static_cast<std::uint8_t>(c);
    p.rgba[4 * i + 3] = 0xFF;
  }
}

int start(Options options, bool interactive) {
  Page& p = page();
  if (p.run && p.run->status() == kRunning) {
    std::fprintf(stderr, "walkdemo: a run is going on already\n");
    return shell::kBadUse;
  }
  p.run.reset();
  options.data_dir = kDataDir;
  auto run = std::make_unique<Run>(options, interactive);
  if (!run->error().empty()) {
    std::fprintf(stderr, "walkdemo: %s\n", run->error().c_str());
    return shell::kUnusable;
  }
  run->start(p.program);
  p.run = std::move(run);
  return shell::kDone;
}

}  // namespace

void set_program(Program program) {
  page().program = std::move(program);
}

}  // namespace host::web

using host::web::page;

// The module's interface to the page. Every function runs on the page's thread.
extern "C" {

// Starts the program as the window runs it; `volume` as --volume. 0, or the status of a run
// that could not start (its reason on the console).
EMSCRIPTEN_KEEPALIVE int walkdemo_start_interactive(double volume) {
  host::Options options;
  options.volume = volume;
  return host::web::start(options, true);
}

// Runs the script at `script_path` (in the module's file system) as `walkdemo --headless
// --script PATH [--max-seconds TEXT]` does (`max_seconds` empty: the headless default), with
// that command line read as walkdemo reads it. 0, or the status of a run that could not start.
EMSCRIPTEN_KEEPALIVE int walkdemo_start_script(const char* script_path, const char* max_seconds) {
  std::vector<std::string> args{"walkdemo", "--headless", "--script", script_path};
  if (*max_seconds != '\0') {
    args.emplace_back("--max-seconds");
    args.emplace_back(max_seconds);
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  const auto parsed =
      host::parse_command_line(static_cast<int>(argv.size()), argv.data(), host::web::kDataDir);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  host::Options options = std::get<host::Options>(parsed);
  options.rate_hz = host::web::AudioStream::kRateHz;  // the samples as the chip makes them
  return host::web::start(options, false);
}

// The exit status of the run once it has ended, -1 while it runs.
EMSCRIPTEN_KEEPALIVE int walkdemo_status() {
  auto& run = page().run;
  return run ? run->status() : shell::kUnusable;
}

// A key of the page pressed (`down` 1, also for each repeat) or released, by its
// KeyboardEvent.code. 1 when it is a key of the PC's keyboard.
EMSCRIPTEN_KEEPALIVE int walkdemo_key(const char* code, int down) {
  const auto key = host::web::pc_key(code);
  if (!key) return 0;
  auto& run = page().run;
  if (!run || run->status() != host::web::kRunning) return 1;
  for (std::uint8_t b : down ? host::make_bytes(*key) : host::break_bytes(*key)) {
    run->machine().key_byte(b);
  }
  return 1;
}

// Takes the newest frame, if there is one since the last call, into the picture: 1 then.
EMSCRIPTEN_KEEPALIVE int walkdemo_take_frame() {
  auto& p = page();
  if (!p.run || !p.run->mailbox().take(p.shown)) return 0;
  host::web::convert(p);
  return 1;
}

// The picture: width x height R, G, B, A bytes; whether it is the graphics screen.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* walkdemo_picture() {
  return page().rgba.data();
}
EMSCRIPTEN_KEEPALIVE int walkdemo_picture_width() {
  return page().width;
}
EMSCRIPTEN_KEEPALIVE int walkdemo_picture_height() {
  return page().height;
}
EMSCRIPTEN_KEEPALIVE int walkdemo_picture_graphics() {
  return page().shown.graphics ? 1 : 0;
}

// Where the picture goes in an output of out_w x out_h pixels, scaled sharp as in the window:
// seven ints x, y, w, h, prescale x, prescale y, linear (host/core/scaling.h).
EMSCRIPTEN_KEEPALIVE const int* walkdemo_place(int out_w, int out_h) {
  auto& p = page();
  const int sw = p.width > 0 ? p.width : host::kScreenWidth;
  const int sh = p.height > 0 ? p.height : host::kScreenHeight;
  const host::Placement pl = host::place_picture(host::Scaling::sharp, out_w, out_h, sw, sh);
  const int values[7] = {pl.picture.x,  pl.picture.y,  pl.picture.w,     pl.picture.h,
                         pl.prescale_x, pl.prescale_y, pl.linear ? 1 : 0};
  std::copy(std::begin(values), std::end(values), p.placement);
  return p.placement;
}

// The ring the audio worklet drains (host/web/audio_stream.h), or null for a run without one.
EMSCRIPTEN_KEEPALIVE const void* walkdemo_audio_ring() {
  auto& run = page().run;
  if (!run || !run->sound() || !run->sound()->stream()) return nullptr;
  return run->sound()->stream()->ring();
}
EMSCRIPTEN_KEEPALIVE int walkdemo_audio_ring_frames() {
  return static_cast<int>(host::web::AudioStream::kRingFrames);
}

// After a scripted run: its shots, in script order, and its chip samples from power-on.
EMSCRIPTEN_KEEPALIVE int walkdemo_shot_count() {
  auto& run = page().run;
  return run ? static_cast<int>(run->shots().size()) : 0;
}
EMSCRIPTEN_KEEPALIVE const char* walkdemo_shot_name(int i) {
  static std::string name;
  name = page().run->shots().at(static_cast<std::size_t>(i)).file.string();
  return name.c_str();
}
// kShotPixels colour indices, then 768 palette bytes.
EMSCRIPTEN_KEEPALIVE const unsigned char* walkdemo_shot_bytes(int i) {
  return page().run->shots().at(static_cast<std::size_t>(i)).bytes.data();
}
EMSCRIPTEN_KEEPALIVE const std::int16_t* walkdemo_samples() {
  auto& run = page().run;
  return run && run->sound() ? run->sound()->samples().data() : nullptr;
}
EMSCRIPTEN_KEEPALIVE int walkdemo_sample_count() {
  auto& run = page().run;
  return run && run->sound() ? static_cast<int>(run->sound()->samples().size()) : 0;
}

}  // extern "C"
