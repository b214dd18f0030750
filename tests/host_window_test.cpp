// The window (needs a display; run under xvfb-run): what it shows for a frame, the window's
// keys as the program receives them, an interactive run with a scripted key source giving
// the same frames as a headless run, and the game's sound reaching the audio device.
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <thread>

#include "host/core/png.h"
#include "host/core/scaling.h"
#include "host/core/screenshot.h"
#include "host/core/script.h"
#include "host/core/text_screen.h"
#include "host/sdl/walkdemo.h"
#include "host/sdl/window.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "tests/host_program.h"
#include "tests/sanitizer.h"

namespace {

namespace fs = std::filesystem;

bool have_display() {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  const char* d = std::getenv("DISPLAY");
  return d != nullptr && *d != '\0';
}

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A frame of 20 horizontal stripes, 10 lines each, stripe k in colour 10 + k.
pc::Frame striped_frame() {
  pc::Frame f;
  f.graphics = true;
  f.pixels.resize(64000);
  for (int y = 0; y < 200; ++y) {
    std::fill_n(f.pixels.begin() + y * 320, 320, static_cast<std::uint8_t>(10 + y / 10));
  }
  f.palette.resize(768);
  for (int i = 0; i < 256; ++i) {
    f.palette[i * 3] = static_cast<std::uint8_t>(i % 64);
    f.palette[i * 3 + 1] = static_cast<std::uint8_t>((63 - i) & 63);
    f.palette[i * 3 + 2] = static_cast<std::uint8_t>((i * 5) % 64);
  }
  return f;
}

std::uint32_t expected_rgb(const pc::Frame& f, int index) {
  return 0xFF000000u | std::uint32_t{host::dac_to_8bit(f.palette[index * 3])} << 16 |
         std::uint32_t{host::dac_to_8bit(f.palette[index * 3 + 1])} << 8 |
         host::dac_to_8bit(f.palette[index * 3 + 2]);
}

// The window system applies a resize in its own time; SDL reports it with an event.
bool wait_for_size_change() {
  const Uint32 until = SDL_GetTicks() + 3000;
  SDL_Event e;
  while (SDL_GetTicks() < until) {
    if (SDL_WaitEventTimeout(&e, 50) && e.type == SDL_WINDOWEVENT &&
        e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
      return true;
    }
  }
  return false;
}

class HostWindow : public testing::Test {
 protected:
  void SetUp() override {
    if (!have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
  }
};

TEST_F(HostWindow, ShowsTheFrameAt4To3IntegerScaledAndLetterboxed) {
  host::sdl::Video video;
  ASSERT_TRUE(video.ok()) << video.error();
  std::string error;
  auto window = host::sdl::Window::open(2, error);
  ASSERT_TRUE(window) << error;
  const pc::Frame frame = striped_frame();
  window->show(frame);

  int w = 0, h = 0;
  window->draw();
  auto pixels = window->read_pixels(w, h);
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 480);
  // 200 lines over 480: stripe k (lines 10k..10k+9) covers window rows 24k..24k+23.
  for (int k = 0; k < 20; ++k) {
    for (int x : {0, 321, 639}) {
      EXPECT_EQ(pixels[(24 * k + 12) * w + x], expected_rgb(frame, 10 + k)) << k << "," << x;
    }
  }

  // Wider than 4:3: the picture keeps its shape, centred, with black bars at the sides.
  SDL_SetWindowSize(window->handle(), 800, 480);
  ASSERT_TRUE(wait_for_size_change());
  window->redraw();  // an OpenGL drawable takes its new size at a buffer swap
  window->draw();
  pixels = window->read_pixels(w, h);
  ASSERT_EQ(w, 800);

  EXPECT_EQ(pixels[240 * w + 40], 0xFF000000u);
  EXPECT_EQ(pixels[240 * w + 760], 0xFF000000u);
  EXPECT_EQ(pixels[12 * w + 400], expected_rgb(frame, 10));
  EXPECT_EQ(pixels[12 * w + 81], expected_rgb(frame, 10));

  // A text-mode frame shows a plain black screen.
  pc::Frame text;
  window->show(text);
  window->draw();
  pixels = window->read_pixels(w, h);
  EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0xFF000000u),
            static_cast<std::ptrdiff_t>(pixels.size()));
}

}  // namespace

namespace host {
void PrintTo(const Rect& r, std::ostream* os) {
  *os << r.w << "x" << r.h << " at " << r.x << "," << r.y;
}
}  // namespace host

namespace {

// The rectangle of pixels that are not black.
host::Rect picture_bounds(const std::vector<std::uint32_t>& pixels, int w, int h) {
  int left = w, right = -1, top = h, bottom = -1;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (pixels[static_cast<std::size_t>(y) * w + x] == 0xFF000000u) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return {};
  return {left, top, right - left + 1, bottom - top + 1};
}

// Down column `x` from `top`, `rows` rows: the runs of one colour, as (colour, length).
std::vector<std::pair<std::uint32_t, int>> runs_down(const std::vector<std::uint32_t>& pixels,
                                                     int w, int x, int top, int rows) {
  std::vector<std::pair<std::uint32_t, int>> runs;
  for (int y = top; y < top + rows; ++y) {
    const std::uint32_t c = pixels[static_cast<std::size_t>(y) * w + x];
    if (runs.empty() || runs.back().first != c) {
      runs.push_back({c, 1});
    } else {
      ++runs.back().second;
    }
  }
  return runs;
}

// A text frame of 25 rows of blank cells, row r in background colour 1 + r % 7 (never black),
// the cursor in the same colour.
pc::Frame banded_text_frame() {
  pc::Frame f;
  f.text.resize(80 * 25 * 2);
  for (int r = 0; r < 25; ++r) {
    const auto colour = static_cast<std::uint8_t>(1 + r % 7);
    for (int c = 0; c < 80; ++c) {
      f.text[(r * 80 + c) * 2] = 0x20;
      f.text[(r * 80 + c) * 2 + 1] = static_cast<std::uint8_t>(colour << 4 | colour);
    }
  }
  return f;
}

class HostWindowScaling : public HostWindow {
 protected:
  // A window of `w` x `h` showing `frame` with `scaling`; the pixels read back.
  std::vector<std::uint32_t> shown(host::Scaling scaling, int w, int h, const pc::Frame& frame) {
    if (!window_) {
      window_ = host::sdl::Window::open(1, error_);
      if (!window_) return {};
    }
    int now_w = 0, now_h = 0;
    SDL_GetWindowSize(window_->handle(), &now_w, &now_h);
    if (now_w != w || now_h != h) {
      SDL_SetWindowSize(window_->handle(), w, h);
      wait_for_size_change();
    }
    window_->set_scaling(scaling);
    window_->show(frame);
    window_->draw();
    int rw = 0, rh = 0;
    auto pixels = window_->read_pixels(rw, rh);
    if (rw != w || rh != h) return {};
    return pixels;
  }
  bool display_holds(int w, int h) {
    SDL_Rect usable{};
    return SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w >= w && usable.h >= h;
  }
  host::sdl::Video video_;
  std::unique_ptr<host::sdl::Window> window_;
  std::string error_;
};

// Sharp (the default) and nearest fill the largest 4:3 area; integer makes every line the
// same number of rows. Sharp keeps the edges between lines to a row of blend at most.
TEST_F(HostWindowScaling, ThePictureFillsThe4To3AreaAndIntegerRowsAreEven) {
  using host::Scaling;
  struct Case {
    Scaling scaling;
    int w, h;
    host::Rect picture;
    int rows_per_line;  // integer: the whole multiple; otherwise 0
  };
  const Case cases[] = {
      {Scaling::sharp, 640, 400, {53, 0, 533, 400}, 0},
      {Scaling::nearest, 640, 400, {53, 0, 533, 400}, 0},
      {Scaling::integer, 640, 400, {53, 0, 533, 400}, 2},
      {Scaling::sharp, 1920, 1080, {240, 0, 1440, 1080}, 0},
      {Scaling::nearest, 1920, 1080, {240, 0, 1440, 1080}, 0},
      {Scaling::integer, 1920, 1080, {293, 40, 1333, 1000}, 5},
      {Scaling::integer, 800, 700, {0, 50, 800, 600}, 3},
  };
  ASSERT_TRUE(video_.ok()) << video_.error();
  const pc::Frame frame = striped_frame();
  for (const Case& c : cases) {
    const std::string what = std::string(host::scaling_name(c.scaling)) + " " +
                             std::to_string(c.w) + "x" + std::to_string(c.h);
    if (!display_holds(c.w, c.h)) {
      ADD_FAILURE() << what << ": the display is too small (run under xvfb-run -s "
                    << "\"-screen 0 2000x1200x24\")";
      continue;
    }
    const auto pixels = shown(c.scaling, c.w, c.h, frame);
    ASSERT_FALSE(pixels.empty()) << what << " " << error_;
    EXPECT_EQ(picture_bounds(pixels, c.w, c.h), c.picture) << what;
    const host::Rect& p = c.picture;
    for (int x : {p.x, p.x + p.w / 2, p.x + p.w - 1}) {
      const auto runs = runs_down(pixels, c.w, x, p.y, p.h);
      int stripes = 0, blends = 0;
      for (std::size_t i = 0; i < runs.size(); ++i) {
        const bool pure = runs[i].first == expected_rgb(frame, 10 + stripes);
        if (pure) {
          if (c.rows_per_line > 0) {
            EXPECT_EQ(runs[i].second, 10 * c.rows_per_line)
                << what << " x " << x << " stripe " << stripes;
          }
          ++stripes;
        } else {
          ++blends;
          EXPECT_LE(runs[i].second, 1) << what << " x " << x << " after stripe " << stripes;
        }
      }
      EXPECT_EQ(stripes, 20) << what << " x " << x;
      if (c.scaling != Scaling::sharp) {
        EXPECT_EQ(blends, 0) << what << " x " << x;
      }
    }
  }
}

// --scale 16 asks for 5120x3840: the window opens at the largest whole scale the display's
// usable area holds.
TEST_F(HostWindowScaling, AWindowNeverOpensLargerThanTheDisplay) {
  ASSERT_TRUE(video_.ok()) << video_.error();
  SDL_Rect usable{};
  ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &usable), 0) << SDL_GetError();
  auto window = host::sdl::Window::open(16, error_);
  ASSERT_TRUE(window) << error_;
  int w = 0, h = 0;
  SDL_GetWindowSize(window->handle(), &w, &h);
  EXPECT_LE(w, usable.w);
  EXPECT_LE(h, usable.h);
  const int scale = std::min(usable.w / 320, usable.h / 240);
  if (scale >= 1) {
    EXPECT_EQ(w, 320 * scale);
    EXPECT_EQ(h, 240 * scale);
  }
}

// Full screen, the picture takes the screen's 4:3 area just as it takes the window's. Drawn
// with SDL's software renderer: Mesa's OpenGL under a bare virtual X server reads a full-screen
// window back as nothing.
TEST_F(HostWindowScaling, FullScreenThePictureFillsTheScreens4To3Area) {
  ASSERT_TRUE(video_.ok()) << video_.error();
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  const pc::Frame frame = striped_frame();
  ASSERT_FALSE(shown(host::Scaling::sharp, 640, 480, frame).empty()) << error_;
  window_->toggle_fullscreen();
  // The window system takes its time; wait for the window to cover its display.
  SDL_Rect screen{};
  int w = 0, h = 0;
  const Uint32 until = SDL_GetTicks() + 3000;
  do {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
    SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window_->handle()), &screen);
    SDL_GetWindowSize(window_->handle(), &w, &h);
    SDL_Delay(10);
  } while ((w != screen.w || h != screen.h) && SDL_GetTicks() < until);
  ASSERT_EQ(w, screen.w);
  ASSERT_EQ(h, screen.h);
  window_->redraw();  // an OpenGL drawable takes its new size at a buffer swap
  window_->draw();
  const auto pixels = window_->read_pixels(w, h);
  ASSERT_EQ(w, screen.w);
  ASSERT_EQ(h, screen.h);
  EXPECT_EQ(picture_bounds(pixels, w, h), host::aspect_area(w, h));
  EXPECT_GT(host::aspect_area(w, h).w, 640);
  window_->toggle_fullscreen();
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "");
}

// The text screen's 400 lines: in integer mode every text row is the same number of rows high.
TEST_F(HostWindowScaling, TextModeRowsAreEvenInIntegerMode) {
  ASSERT_TRUE(video_.ok()) << video_.error();
  if (!display_holds(1440, 1080)) GTEST_SKIP() << "the display is smaller than 1440x1080";
  const auto pixels = shown(host::Scaling::integer, 1440, 1080, banded_text_frame());
  ASSERT_FALSE(pixels.empty()) << error_;
  // 1080 rows hold two whole multiples of 400 lines: 800 rows, 1067 wide, centred.
  EXPECT_EQ(picture_bounds(pixels, 1440, 1080), (host::Rect{186, 140, 1067, 800}));
  const auto runs = runs_down(pixels, 1440, 720, 140, 800);
  ASSERT_EQ(runs.size(), 25u);
  for (int r = 0; r < 25; ++r) {
    EXPECT_EQ(runs[r].first, host::kTextColours[1 + r % 7]) << r;
    EXPECT_EQ(runs[r].second, 32) << r;
  }
}

// What the program's own keyboard routine received (written by the routine only).
std::vector<std::uint8_t> g_received;
void recording_routine() {
  g_received.push_back(pc::inportb(0x60));
  pc::outportb(0x20, 0x20);
}

void push_key(Uint32 type, SDL_Scancode sc, Uint8 repeat = 0, Uint16 mod = KMOD_NONE) {
  SDL_Event e{};
  e.type = type;
  e.key.type = type;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat;
  e.key.keysym.scancode = sc;
  e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
  e.key.keysym.mod = mod;
  SDL_PushEvent(&e);
}

TEST_F(HostWindow, WindowKeysReachTheProgramAsScanCodesAndClosingTypesEscape) {
  g_received.clear();
  bool saw_escape = false;
  const auto program = [&] {
    const auto old = pc::getvect(9);
    pc::setvect(9, pc::routine_address(&recording_routine));
    push_key(SDL_KEYDOWN, SDL_SCANCODE_RIGHT);
    push_key(SDL_KEYDOWN, SDL_SCANCODE_RIGHT, 1);  // auto-repeat: the make code again
    push_key(SDL_KEYUP, SDL_SCANCODE_RIGHT);
    push_key(SDL_KEYDOWN, SDL_SCANCODE_A);
    push_key(SDL_KEYUP, SDL_SCANCODE_A);
    push_key(SDL_KEYDOWN, SDL_SCANCODE_F12);  // the front end's own: a screenshot
    push_key(SDL_KEYUP, SDL_SCANCODE_F12);
    push_key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, 0, KMOD_LALT);  // Alt+Enter: full screen
    push_key(SDL_KEYUP, SDL_SCANCODE_RETURN, 0, KMOD_LALT);
    push_key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, 0, KMOD_LALT);  // and back
    push_key(SDL_KEYUP, SDL_SCANCODE_RETURN);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    while (!saw_escape) {
      pc::disable();
      for (std::size_t i = 0; i + 1 < g_received.size(); ++i) {
        if (g_received[i] == 0x01 && g_received[i + 1] == 0x81) saw_escape = true;
      }
      pc::enable();
      pc::peekb(0x40, 0x6C);  // time passes
    }
    pc::setvect(9, old);
  };
  host::Options o;
  o.sound_driver = false;
  o.max_seconds = 20;
  o.data_dir = testing::TempDir();
  testing::internal::CaptureStderr();
  const int status = host::run(o, program);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 0) << err;
  EXPECT_TRUE(saw_escape);
  const std::vector<std::uint8_t> expected = {0xE0, 0x4D, 0xE0, 0x4D, 0xE0,
                                              0xCD, 0x1E, 0x9E, 0x01, 0x81};
  EXPECT_EQ(g_received, expected);
  EXPECT_NE(err.find("no screenshot: the screen is in text mode"), std::string::npos) << err;
}

// A program that fails at start-up: its line on the text screen, then its own status 1. The
// window keeps that screen up until a key or the window's close, and the status stays the
// program's.
TEST_F(HostWindow, AProgramsFailureKeepsItsTextScreenUpUntilAKeyOrTheClose) {
  struct Case {
    const char* what;
    Uint32 event;
  };
  for (const Case c : {Case{"a key", SDL_KEYDOWN}, Case{"the close", SDL_QUIT}}) {
    std::atomic<bool> failed{false}, returned{false};
    const auto program = [&] {
      pc::printf("MAP01.MAP: cannot open file\n");
      failed = true;
      pc::exit(1);
    };
    // Once the program has ended, the run is still up; then the event ends it.
    std::thread user([&] {
      while (!failed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_FALSE(returned) << c.what << ": the window went at once";
      if (c.event == SDL_KEYDOWN) {
        push_key(SDL_KEYDOWN, SDL_SCANCODE_A);
      } else {
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
      }
    });
    host::Options o;
    o.sound_driver = false;
    o.data_dir = testing::TempDir();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = host::run(o, program);
    returned = true;
    const std::string err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    user.join();
    EXPECT_EQ(status, 1) << c.what << ": " << err;
    EXPECT_EQ(err, "walkdemo: the program ended with status 1\n") << c.what;
  }
}

// Lets `ms` of modelled time pass through calls into the model.
void wait_modelled_ms(pc::Machine& m, int ms) {
  const std::uint64_t until = m.now_ns() + static_cast<std::uint64_t>(ms) * 1'000'000;
  while (m.now_ns() < until) pc::peekb(0x40, 0x6C);
}

TEST_F(HostWindow, F12WritesTheNextNumberedScreenshotOfTheShownFrame) {
  const fs::path dir = fs::path(testing::TempDir()) / "f12";
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "walkdemo-001.png") << "taken";
  const fs::path old_cwd = fs::current_path();
  fs::current_path(dir);
  const auto program = [] {
    pc::REGS r{};
    r.x.ax = 0x13;
    pc::int86(0x10, &r, &r);
    pc::_fmemset(pc::MK_FP(0xA000, 0), 42, 64000);
    wait_modelled_ms(*pc::Machine::current(), 100);  // scanned out and shown
    push_key(SDL_KEYDOWN, SDL_SCANCODE_F12);
    push_key(SDL_KEYUP, SDL_SCANCODE_F12);
    wait_modelled_ms(*pc::Machine::current(), 300);
  };
  host::Options o;
  o.sound_driver = false;
  o.data_dir = dir;
  testing::internal::CaptureStderr();
  EXPECT_EQ(host::run(o, program), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  fs::current_path(old_cwd);
  EXPECT_NE(err.find("wrote walkdemo-002.png"), std::string::npos) << err;
  const auto shot = host::read_indexed_png(dir / "walkdemo-002.png");
  ASSERT_TRUE(shot);
  EXPECT_EQ(std::count(shot->pixels.begin(), shot->pixels.end(), 42), 64000);
}

TEST_F(HostWindow, AnInteractiveScriptedRunShowsTheSameFramesAsHeadless) {
  const fs::path dir = fs::path(testing::TempDir()) / "window_vs_headless";
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto script_for = [&](const std::string& prefix) {
    fs::path path = dir / (prefix + ".script");
    std::ofstream(path) << "100 tap space\n"
                           "300 press right\n"
                           "700 release right\n"
                           "800 shot "
                        << prefix + "a.png"
                        << "\n"
                           "900 press up\n"
                           "1100 release up\n"
                           "1200 shot "
                        << prefix + "b.png"
                        << "\n"
                           "1300 tap esc\n";
    return path;
  };
  host::Options o;
  o.sound_driver = true;  // its samples go to the audio device's thread, too
  o.max_seconds = 20;
  o.data_dir = dir / "data";  // the outputs may not be files of the data folder
  o.shots_dir = dir;
  fs::create_directories(o.data_dir);
  o.script = script_for("window");
  testing::internal::CaptureStdout();
  EXPECT_EQ(host::run(o, host_test::walk_program), 0);
  o.headless = true;
  o.script = script_for("headless");
  EXPECT_EQ(host::run(o, host_test::walk_program), 0);
  testing::internal::GetCapturedStdout();
  for (const char* shot : {"a.png", "b.png"}) {
    const std::string window = file_bytes(dir / (std::string("window") + shot));
    ASSERT_FALSE(window.empty()) << shot;
    EXPECT_EQ(window, file_bytes(dir / (std::string("headless") + shot))) << shot;
  }
  EXPECT_NE(file_bytes(dir / "windowa.png"), file_bytes(dir / "windowb.png"));
}

}  // namespace

namespace {

// walkdemo itself with the demo script: in a window, with modelled time following the wall
// clock and the sound going to the audio device, its shots are those of a headless run.
TEST_F(HostWindow, WalkdemoInAWindowShowsTheSameFramesAsHeadless) {
  const fs::path exe = fs::path(WALKDEMO_BINARY_DIR) / "bin" / "walkdemo";
  const fs::path script = fs::path(WALKDEMO_SOURCE_DIR) / "tests" / "scripts" / "demo.script";
  ASSERT_TRUE(fs::exists(exe));
  const fs::path dir = fs::path(testing::TempDir()) / "walkdemo_window";
  fs::remove_all(dir);
  for (const char* mode : {"window", "headless"}) {
    fs::create_directories(dir / mode);
    const std::string cmd = "cd '" + (dir / mode).string() + "' && '" + exe.string() +
                            "' --script '" + script.string() + "'" +
                            (std::string(mode) == "headless" ? " --headless" : "") +
                            " </dev/null >out.txt 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << file_bytes(dir / mode / "out.txt");
  }
  int shots = 0;
  for (const auto& entry : fs::directory_iterator(dir / "headless")) {
    if (entry.path().extension() != ".png") continue;
    ++shots;
    const std::string window = file_bytes(dir / "window" / entry.path().filename());
    EXPECT_FALSE(window.empty()) << entry.path().filename();
    EXPECT_EQ(window, file_bytes(entry.path())) << entry.path().filename();
  }
  EXPECT_GE(shots, 2);
}

// walkdemo with the game in a window, its sound to the audio device (SDL's dummy driver under
// xvfb-run, paced to 48000 Hz): the device takes frames all through a walk of several seconds,
// the title song among them, and once playing has started it never finds the stream empty.
// WALKDEMO_AUDIO_STATS makes walkdemo print what the device took. The window draws with SDL's
// software renderer: without a GPU, OpenGL is Mesa's, whose threads race in ways that
// ThreadSanitizer reports (suppressed, in tests/tsan.supp), and working out a suppression holds
// every thread for 100-200 ms, longer than the sound is rendered ahead.
using test_build::kSlowedBySanitizer;

TEST_F(HostWindow, WalkdemoInAWindowPlaysTheGamesSoundWithoutUnderruns) {
  const fs::path exe = fs::path(WALKDEMO_BINARY_DIR) / "bin" / "walkdemo";
  const fs::path script = fs::path(WALKDEMO_SOURCE_DIR) / "tests" / "scripts" / "demo.script";
  const fs::path dir = fs::path(testing::TempDir()) / "walkdemo_sound";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string cmd = "cd '" + dir.string() +
                          "' && WALKDEMO_AUDIO_STATS=1 SDL_RENDER_DRIVER=software "
                          "SDL_FRAMEBUFFER_ACCELERATION=0 '" +
                          exe.string() + "' --script '" + script.string() +
                          "' </dev/null >out.txt 2>err.txt";
  const int status = std::system(cmd.c_str());
  const std::string err = file_bytes(dir / "err.txt");
  ASSERT_EQ(status, 0) << err;
  EXPECT_EQ(err.find("no audio device"), std::string::npos) << err;
  if (!kSlowedBySanitizer) {
    EXPECT_EQ(err.find("found nothing to play"), std::string::npos) << err;
  }

  const auto at = err.find("walkdemo: audio: ");
  ASSERT_NE(at, std::string::npos) << err;
  unsigned long long played = 0, with_sound = 0, underruns = 1;
  ASSERT_EQ(std::sscanf(err.c_str() + at,
                        "walkdemo: audio: %llu frames played, %llu with sound, "
                        "%llu underruns",
                        &played, &with_sound, &underruns),
            3)
      << err;
  // The script's Escape comes at 6.5 s; the title song plays from the game's start.
  EXPECT_GE(played, 6ull * 48000) << err;
  EXPECT_GE(with_sound, 4ull * 48000) << err;
  // Keeping up with the device in real time is the release build's promise; a build slowed
  // several times by ThreadSanitizer is run for its races, and may fall behind on a busy machine.
  if (!kSlowedBySanitizer) {
    EXPECT_EQ(underruns, 0u) << err;
  }
}

// The frames of a lossless video (scale 1: 320x240) as RGB, decoded by ffmpeg.
std::string video_frames(const fs::path& file) {
  std::string out;
  const std::string cmd = "ffmpeg -v error -i '" + file.string() +
                          "' -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -";
  if (FILE* pipe = popen(cmd.c_str(), "r")) {
    char buf[65536];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    pclose(pipe);
  }
  return out;
}

// The colour of an RGB frame whose every pixel is the same (0xRRGGBB), or nothing.
std::optional<std::uint32_t> one_colour(std::string_view frame) {
  std::optional<std::uint32_t> colour;
  for (std::size_t i = 0; i + 2 < frame.size(); i += 3) {
    const std::uint32_t p = std::uint32_t{static_cast<unsigned char>(frame[i])} << 16 |
                            std::uint32_t{static_cast<unsigned char>(frame[i + 1])} << 8 |
                            static_cast<unsigned char>(frame[i + 2]);
    if (colour && *colour != p) return std::nullopt;
    colour = p;
  }
  return colour;
}

// --video in the window records from the first frame (the black screen before the first
// scan-out) until F10 ends it; the next F10 starts walkdemo-NNN with --video's extension, and
// the one after ends it, the files named on stderr. One started at once after another ended
// takes the next number, though the one before may not be in place yet.
TEST_F(HostWindow, F10EndsTheVideoFromTheStartThenStartsAndEndsTheNext) {
  const fs::path dir = fs::path(testing::TempDir()) / "f10";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path old_cwd = fs::current_path();
  fs::current_path(dir);
  const auto program = [] {
    pc::Machine& m = *pc::Machine::current();
    const auto f10 = [] {
      push_key(SDL_KEYDOWN, SDL_SCANCODE_F10);
      push_key(SDL_KEYUP, SDL_SCANCODE_F10);
    };
    pc::REGS r{};
    r.x.ax = 0x13;
    pc::int86(0x10, &r, &r);
    pc::_fmemset(pc::MK_FP(0xA000, 0), 42, 64000);
    wait_modelled_ms(m, 200);
    f10();  // ends first.mkv
    wait_modelled_ms(m, 200);
    f10();  // starts walkdemo-001.mkv
    wait_modelled_ms(m, 200);
    pc::_fmemset(pc::MK_FP(0xA000, 0), 43, 64000);
    wait_modelled_ms(m, 200);
    f10();  // ends it
    f10();  // and starts walkdemo-002.mkv, completed at the end of the run
    wait_modelled_ms(m, 200);
  };
  host::Options o;
  o.sound_driver = false;
  o.data_dir = dir;
  o.video = "first.mkv";
  o.video_scale = 1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(host::run(o, program), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  fs::current_path(old_cwd);
  EXPECT_NE(err.find("wrote first.mkv"), std::string::npos) << err;
  EXPECT_NE(err.find("recording walkdemo-001.mkv"), std::string::npos) << err;
  EXPECT_NE(err.find("wrote walkdemo-001.mkv"), std::string::npos) << err;
  EXPECT_NE(err.find("wrote walkdemo-002.mkv"), std::string::npos) << err;

  const std::size_t frame_bytes = 320 * 240 * 3;
  const std::string first = video_frames(dir / "first.mkv");
  const std::string second = video_frames(dir / "walkdemo-001.mkv");
  ASSERT_EQ(first.size() % frame_bytes, 0u);
  ASSERT_EQ(second.size() % frame_bytes, 0u);
  // About 200 ms each way: 14 frames, with room for a slow machine.
  EXPECT_GE(first.size() / frame_bytes, 10u);
  EXPECT_GE(second.size() / frame_bytes, 20u);
  const auto frame = [&](const std::string& frames, std::size_t index) {
    return one_colour(std::string_view(frames).substr(index * frame_bytes, frame_bytes));
  };
  const std::size_t last_of_first = first.size() / frame_bytes - 1;
  const std::size_t last_of_second = second.size() / frame_bytes - 1;
  EXPECT_EQ(frame(first, 0), 0u) << "black before the first scan-out";
  const auto colour_42 = frame(first, last_of_first);
  ASSERT_TRUE(colour_42);
  EXPECT_NE(*colour_42, 0u);
  EXPECT_EQ(frame(second, 0), colour_42);
  const auto colour_43 = frame(second, last_of_second);
  ASSERT_TRUE(colour_43);
  EXPECT_NE(colour_43, colour_42);
}

}  // namespace

namespace {

void sleep_ms(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A game controller of SDL's virtual kind (its buttons and axes numbered as SDL's controller
// buttons and axes), plugged in while the window runs and driven from the test's thread.
class VirtualPad {
 public:
  VirtualPad() {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "walkdemo test pad";
    index_ = SDL_JoystickAttachVirtualEx(&desc);
    if (index_ >= 0) joystick_ = SDL_JoystickOpen(index_);
  }
  ~VirtualPad() { unplug(); }
  VirtualPad(const VirtualPad&) = delete;
  VirtualPad& operator=(const VirtualPad&) = delete;

  bool ok() const { return joystick_ != nullptr; }
  void button(SDL_GameControllerButton b, bool down) {
    SDL_JoystickSetVirtualButton(joystick_, b, down ? 1 : 0);
  }
  void axis(SDL_GameControllerAxis a, Sint16 value) {
    SDL_JoystickSetVirtualAxis(joystick_, a, value);
  }
  void press(SDL_GameControllerButton b) {
    button(b, true);
    sleep_ms(60);
    button(b, false);
    sleep_ms(60);
  }
  void unplug() {
    if (!joystick_) return;
    SDL_JoystickClose(joystick_);
    SDL_JoystickDetachVirtual(index_);
    joystick_ = nullptr;
  }

 private:
  int index_ = -1;
  SDL_Joystick* joystick_ = nullptr;
};

// What the program received, as the recording's lines without their times.
std::vector<std::string> recorded_keys(const fs::path& recording) {
  const auto r = host::load_script(recording);
  std::vector<std::string> keys;
  for (const auto& ev : r.script.events) {
    if (ev.action == host::ScriptEvent::Action::press)
      keys.push_back("press " + host::key_name(ev.key));
    if (ev.action == host::ScriptEvent::Action::release) {
      keys.push_back("release " + host::key_name(ev.key));
    }
  }
  return keys;
}

// A pad plugged in while the window runs: its d-pad and left stick hold the arrows (a stick
// inside the dead zone holds none), A holds Enter and B Escape, and unplugging it releases what
// it held. The run is recorded (the program ends at Escape's press, so its release is not
// received); the recording replays headless to the window's F12 shots.
TEST_F(HostWindow, AGamepadWalksTheSquareAndItsRecordingReplaysHeadlessToTheSameShots) {
  const fs::path dir = fs::path(testing::TempDir()) / "gamepad";
  fs::remove_all(dir);
  fs::create_directories(dir / "window");
  fs::create_directories(dir / "replay");
  const fs::path old_cwd = fs::current_path();
  fs::current_path(dir / "window");
  const fs::path recording = dir / "pad.script";
  bool pad_ok = false;
  const auto push_f12 = [] {
    push_key(SDL_KEYDOWN, SDL_SCANCODE_F12);
    push_key(SDL_KEYUP, SDL_SCANCODE_F12);
    sleep_ms(150);
  };
  // The program ends by unwinding out of walk_program, past the driving thread.
  struct Joined {
    std::thread thread;
    ~Joined() {
      if (thread.joinable()) thread.join();
    }
  };
  const auto program = [&] {
    Joined drive;
    drive.thread = std::thread([&] {
      VirtualPad pad;  // plugged in after the window has opened
      pad_ok = pad.ok();
      if (!pad_ok) {
        push_key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE);
        return;
      }
      sleep_ms(300);
      pad.press(SDL_CONTROLLER_BUTTON_A);  // the key at the console
      sleep_ms(300);
      push_f12();
      pad.button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
      sleep_ms(400);
      pad.button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false);
      sleep_ms(100);
      push_f12();
      pad.axis(SDL_CONTROLLER_AXIS_LEFTY, 32767);
      sleep_ms(400);
      pad.axis(SDL_CONTROLLER_AXIS_LEFTY, 3000);  // inside the dead zone: released
      sleep_ms(100);
      push_f12();
      pad.axis(SDL_CONTROLLER_AXIS_LEFTX, -32768);
      pad.button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);  // the stick and the d-pad: one key
      sleep_ms(300);
      pad.unplug();  // while holding left
      sleep_ms(200);
      push_f12();
      VirtualPad again;  // another pad, at once
      sleep_ms(200);
      again.press(SDL_CONTROLLER_BUTTON_B);
    });
    host_test::walk_program();
  };
  host::Options o;
  o.sound_driver = false;
  o.max_seconds = 30;
  o.data_dir = dir;
  o.record = recording;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  const int status = host::run(o, program);
  testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(pad_ok) << "no virtual game controller: " << SDL_GetError();
  EXPECT_EQ(status, 0) << err;

  const std::vector<std::string> want = {"press enter",   "release enter", "press right",
                                         "release right", "press down",    "release down",
                                         "press left",    "release left",  "press esc"};
  EXPECT_EQ(recorded_keys(recording), want) << file_bytes(recording);

  fs::current_path(dir / "replay");
  o.headless = true;
  o.record.reset();
  o.script = recording;
  o.max_seconds.reset();  // the recording's own
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  const int replay_status = host::run(o, host_test::walk_program);
  testing::internal::GetCapturedStdout();
  const std::string replay_err = testing::internal::GetCapturedStderr();
  fs::current_path(old_cwd);
  EXPECT_EQ(replay_status, 0) << replay_err;
  std::vector<std::string> shots;
  for (int n = 1; n <= 4; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "walkdemo-%03d.png", n);
    const std::string window = file_bytes(dir / "window" / name);
    ASSERT_FALSE(window.empty()) << name << "\n" << err;
    EXPECT_EQ(window, file_bytes(dir / "replay" / name)) << name;
    shots.push_back(window);
  }
  // The square moved between the shots.
  EXPECT_NE(shots[0], shots[1]);
  EXPECT_NE(shots[1], shots[2]);
  EXPECT_NE(shots[2], shots[3]);
}

// walkdemo itself, recorded in a window while its demo script plays: the recording replays
// headless to the window's shots, and to the frames and the sound of a headless run of the
// script.
TEST_F(HostWindow, ARecordingOfAScriptedWindowRunReplaysHeadlessToItsFramesAndSound) {
  const fs::path exe = fs::path(WALKDEMO_BINARY_DIR) / "bin" / "walkdemo";
  const fs::path script = fs::path(WALKDEMO_SOURCE_DIR) / "tests" / "scripts" / "demo.script";
  const fs::path dir = fs::path(testing::TempDir()) / "walkdemo_record";
  fs::remove_all(dir);
  const auto walkdemo = [&](const std::string& mode, const std::string& args) {
    fs::create_directories(dir / mode);
    const std::string cmd = "cd '" + (dir / mode).string() + "' && '" + exe.string() + "' " + args +
                            " </dev/null >out.txt 2>&1";
    return std::system(cmd.c_str());
  };
  ASSERT_EQ(walkdemo("window", "--script '" + script.string() + "' --record ../demo.rec"), 0)
      << file_bytes(dir / "window" / "out.txt");
  ASSERT_EQ(walkdemo("replay", "--headless --script ../demo.rec --wav sound.wav"), 0)
      << file_bytes(dir / "replay" / "out.txt");
  ASSERT_EQ(walkdemo("headless", "--headless --script '" + script.string() + "' --wav sound.wav"),
            0)
      << file_bytes(dir / "headless" / "out.txt");

  const std::string rec = file_bytes(dir / "demo.rec");
  EXPECT_NE(rec.find("\n#: speed 1\n#: sound-driver on\n#: volume 1\n#: start-tick "),
            std::string::npos)
      << rec;
  int shots = 0;
  for (const auto& entry : fs::directory_iterator(dir / "headless")) {
    if (entry.path().extension() != ".png") continue;
    ++shots;
    const auto name = entry.path().filename();
    const std::string headless = file_bytes(entry.path());
    EXPECT_EQ(file_bytes(dir / "window" / name), headless) << name;
    EXPECT_EQ(file_bytes(dir / "replay" / name), headless) << name;
  }
  EXPECT_EQ(shots, 5);
  const std::string sound = file_bytes(dir / "headless" / "sound.wav");
  EXPECT_GT(sound.size(), 100'000u);
  EXPECT_TRUE(sound == file_bytes(dir / "replay" / "sound.wav"));
}

}  // namespace
