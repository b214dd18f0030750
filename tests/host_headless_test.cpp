// The headless runner: scripted keys at modelled times, shots from the scanned-out frames,
// the same bytes on every run, the end of a run at --max-seconds or by the program itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <variant>

#include "host/core/png.h"
#include "host/core/sound.h"
#include "host/headless/runner.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "tests/host_program.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so two missing files would compare equal;
// a test that compares files has to know that at least one of them exists or is not empty.
std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class HostHeadless : public testing::Test {
 protected:
  fs::path dir_;
  std::string stderr_;

  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(testing::TempDir()) / (std::string("headless_") + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "data");
  }

  // The data folder (drive C:) apart from the outputs, which may not be any of its files.
  host::Options options(const std::string& script_text) {
    const fs::path script = dir_ / "test.script";
    std::ofstream(script) << script_text;
    host::Options o;
    o.data_dir = dir_ / "data";
    o.headless = true;
    o.script = script;
    o.shots_dir = dir_;
    o.max_seconds = 10;
    o.sound_driver = false;
    return o;
  }

  // Both streams are captured for the length of the run and both must be fetched again, since
  // gtest allows one capture of a stream at a time. The stdout text is dropped; stderr_ holds the
  // last run's messages only.
  int run(const host::Options& o, const host::Program& program = host_test::walk_program) {
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const int status = host::headless::run(o, program);
    testing::internal::GetCapturedStdout();
    stderr_ = testing::internal::GetCapturedStderr();
    return status;
  }

  // A shot's name in the script: a plain name, written in the run's shot folder.
  std::string shot(const std::string& name) { return name; }
};

// A walk: the key at the console, then right and down, a shot after each, then Escape.
std::string walk_script(const std::string& prefix) {
  // Each shot comes 100 ms after a release, when the square has come to rest: right is held from
  // 300 to 800 ms and the first shot is at 900.
  return "100 tap space\n"
         "300 press right\n"
         "800 release right\n"
         "900 shot " +
         prefix +
         "a.png\n"
         "1000 press down\n"
         "1300 release down\n"
         "1400 shot " +
         prefix +
         "b.png\n"
         "1500 tap esc\n";
}

TEST_F(HostHeadless, TheSameScriptGivesByteIdenticalShots) {
  ASSERT_EQ(run(options(walk_script(shot("1")))), 0) << stderr_;
  ASSERT_EQ(run(options(walk_script(shot("2")))), 0) << stderr_;
  for (const char* name : {"a.png", "b.png"}) {
    const std::string first = file_bytes(dir_ / (std::string("1") + name));
    // Without this check two shots that were never written would pass as identical.
    ASSERT_FALSE(first.empty()) << name;
    EXPECT_EQ(first, file_bytes(dir_ / (std::string("2") + name))) << name;
  }
  // The square walked between the two shots; both show it in its own colour.
  const auto a = host::read_indexed_png(dir_ / "1a.png");
  const auto b = host::read_indexed_png(dir_ / "1b.png");
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->pixels, b->pixels);
  // The backdrop uses colours 16 to 65 (16 + y / 4 for y up to 199), so 255 is found in the square
  // alone and the count must be 256.
  EXPECT_EQ(std::count(a->pixels.begin(), a->pixels.end(), 255), 16 * 16);
  EXPECT_EQ(std::count(b->pixels.begin(), b->pixels.end(), 255), 16 * 16);
}

TEST_F(HostHeadless, AScriptWithoutEscapeEndsAtMaxSecondsWithStatus3) {
  // The space takes the program past its wait for a key; with no Escape its loop would go on for
  // ever. The shot at 2500 ms falls after the limit of 2000 ms, so it never comes due.
  auto o = options("100 tap space\n2500 shot " + shot("late.png") + "\n");
  o.max_seconds = 2;
  EXPECT_EQ(run(o), host::kExitTimeLimit);
  EXPECT_NE(stderr_.find("--max-seconds 2"), std::string::npos) << stderr_;
  EXPECT_NE(stderr_.find("late.png not written: the run ended at 2000 ms"), std::string::npos)
      << stderr_;
  EXPECT_FALSE(fs::exists(dir_ / "late.png"));
}

// The program's own status passes through, told in one line of ours when it is not 0.
TEST_F(HostHeadless, TheProgramsOwnExitStatusIsTheRunsStatus) {
  EXPECT_EQ(run(options("100 tap space\n500 tap q\n")), host_test::kQuitStatus) << stderr_;
  EXPECT_EQ(stderr_, "walkdemo: the program ended with status " +
                         std::to_string(host_test::kQuitStatus) + "\n");
  EXPECT_EQ(run(options("100 tap space\n500 tap esc\n")), 0) << stderr_;
  EXPECT_EQ(stderr_, "");
}

TEST_F(HostHeadless, AShotInTextModeWritesNothingAndWarns) {
  // At 50 ms the program still waits for the space, before it sets mode 13h. The refused shot is
  // only a warning: the status stays 0.
  EXPECT_EQ(run(options("50 shot " + shot("text.png") + "\n100 tap space\n400 tap esc\n")), 0);
  EXPECT_FALSE(fs::exists(dir_ / "text.png"));
  EXPECT_NE(stderr_.find("text.png not written: the screen is in text mode"), std::string::npos)
      << stderr_;
}

TEST_F(HostHeadless, AMalformedScriptStopsTheRunBeforeItStarts) {
  bool ran = false;
  const auto o = options("100 tap space\n200 press f1\n");
  EXPECT_EQ(run(o, [&] { ran = true; }), 2);
  EXPECT_FALSE(ran);
  EXPECT_NE(stderr_.find(o.script->string() + ":2: unknown key 'f1'"), std::string::npos)
      << stderr_;
}

TEST_F(HostHeadless, TheClockSetsTheBiosTickAtPowerOn) {
  auto o = options("");
  o.clock_s = 86399;  // 23:59:59
  std::uint32_t tick = 0;
  EXPECT_EQ(run(o,
                [&] {
                  // The tick count is 32 bits, low word at 40:6C and high word at 40:6E. The masks
                  // keep each half to 16 bits, so a negative low half could not fill the high one
                  // with ones.
                  tick = static_cast<std::uint32_t>(pc::peek(0x40, 0x6C) & 0xFFFF) |
                         static_cast<std::uint32_t>(pc::peek(0x40, 0x6E) & 0xFFFF) << 16;
                }),
            0);
  // The PC timer ticks 1193182 / 65536, about 18.20651, times a second; 86399 seconds make about
  // 1573024.5 ticks, cut to the whole tick.
  EXPECT_EQ(tick, 1573024u);
}

// A script's settings (a recording's header) set the machine up where the command line names
// nothing: the BIOS tick at power-on, the bus speed, the sound driver, the time limit.
TEST_F(HostHeadless, AScriptsSettingsSetUpTheMachineUnlessTheCommandLineNamesThem) {
  struct Seen {
    std::uint32_t tick = 0;
    std::uint64_t fill_ns = 0;  // modelled time of a full screen's write
    bool driver = false;
  };
  Seen seen;
  const auto program = [&] {
    seen.tick = static_cast<std::uint32_t>(pc::peek(0x40, 0x6C) & 0xFFFF) |
                static_cast<std::uint32_t>(pc::peek(0x40, 0x6E) & 0xFFFF) << 16;
    const auto vector = pc::getvect(0x65);
    seen.driver = vector.seg() != 0 || vector.off() != 0;
    const std::uint64_t before = pc::Machine::current()->now_ns();
    pc::_fmemset(pc::MK_FP(0xA000, 0), 1, 64000);
    seen.fill_ns = pc::Machine::current()->now_ns() - before;
    for (;;) pc::peekb(0x40, 0x6C);  // until the time limit
  };
  const std::string header =
      "#: start-tick 1000\n#: speed max\n#: sound-driver on\n#: max-seconds 0.25\n";

  auto o = options(header);
  o.max_seconds.reset();
  EXPECT_EQ(run(o, program), 3);
  EXPECT_NE(stderr_.find("stopped at --max-seconds 0.25 "), std::string::npos) << stderr_;
  EXPECT_EQ(seen.tick, 1000u);
  EXPECT_LT(seen.fill_ns, 10'000u);  // max: the bytes are free
  EXPECT_TRUE(seen.driver);

  o = options(header);  // the command line names every one
  o.max_seconds = 0.5;
  o.clock_s = 86399;
  o.speed = 1;
  o.named.speed = true;
  o.named.sound_driver = true;
  EXPECT_EQ(run(o, program), 3);
  EXPECT_NE(stderr_.find("stopped at --max-seconds 0.5 "), std::string::npos) << stderr_;
  EXPECT_EQ(seen.tick, 1573024u);
  EXPECT_GT(seen.fill_ns, 100'000'000u);  // 64000 bytes at 590000 a second
  EXPECT_FALSE(seen.driver);
}

// A WAV file's sample rate and frame count (16-bit mono), from its fmt and data chunks.
struct WavShape {
  std::uint32_t rate_hz = 0;
  std::uint32_t frames = 0;
};

WavShape wav_shape(const fs::path& path) {
  const std::string b = file_bytes(path);
  WavShape w;
  auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
  };
  // Chunks start after the 12-byte RIFF header. Each step passes the 8-byte chunk head, the data
  // and a pad byte if the size is odd: a size of 5 moves on by 14.
  for (std::size_t pos = 12; pos + 8 <= b.size(); pos += 8 + u32(pos + 4) + (u32(pos + 4) & 1)) {
    // The rate lies 12 bytes into the chunk: 8 of head, 2 of format tag, 2 of channel count.
    if (b.compare(pos, 4, "fmt ") == 0 && pos + 16 <= b.size()) w.rate_hz = u32(pos + 12);
    if (b.compare(pos, 4, "data") == 0) w.frames = u32(pos + 4) / 2;
  }
  return w;
}

// --wav without --rate writes 48000 Hz; --rate 49716 writes the chip's own samples. The same
// run in both: the 48000 Hz file holds 48000/49716 as many frames.
TEST_F(HostHeadless, TheWavIs48000HzUnlessTheRateSaysOtherwise) {
  const fs::path script = dir_ / "wav.script";
  std::ofstream(script) << "100 tap space\n900 tap esc\n";
  WavShape shapes[2];
  const std::vector<std::string> rates[2] = {{}, {"--rate", "49716"}};
  for (int i = 0; i < 2; ++i) {
    const fs::path wav = dir_ / ("run" + std::to_string(i) + ".wav");
    std::vector<std::string> args = {"walkdemo", "--headless",    "--data", dir_.string(),
                                     "--script", script.string(), "--wav",  wav.string()};
    args.insert(args.end(), rates[i].begin(), rates[i].end());
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& a : args) argv.push_back(a.data());
    auto parsed = host::parse_command_line(static_cast<int>(argv.size()), argv.data(), dir_);
    ASSERT_TRUE(std::holds_alternative<host::Options>(parsed));
    ASSERT_EQ(run(std::get<host::Options>(parsed)), 0) << stderr_;
    shapes[i] = wav_shape(wav);
  }
  EXPECT_EQ(shapes[0].rate_hz, 48000u);
  EXPECT_EQ(shapes[1].rate_hz, 49716u);
  // The run lasts from power-on to just after the Escape at 900 ms.
  EXPECT_GT(shapes[1].frames, 49716u * 9 / 10);
  EXPECT_LT(shapes[1].frames, 49716u * 3 / 2);
  EXPECT_NEAR(static_cast<double>(shapes[0].frames) / shapes[1].frames, 48000.0 / 49716.0, 0.002);
}

// walkdemo itself, as ./dev demo runs it: the demo script twice, from two folders, gives the
// same shots (relative shot names are taken from the current directory).
TEST_F(HostHeadless, WalkdemoRunsTheDemoScriptTheSameTwice) {
  const fs::path exe = fs::path(WALKDEMO_BINARY_DIR) / "bin" / "walkdemo";
  const fs::path script = fs::path(WALKDEMO_SOURCE_DIR) / "tests" / "scripts" / "demo.script";
  ASSERT_TRUE(fs::exists(exe));
  for (const char* sub : {"one", "two"}) {
    fs::create_directories(dir_ / sub);
    // The cd sends the script's relative shot names into this pass's own folder. The program's
    // output goes to out.txt, which is shown if the command fails.
    const std::string cmd = "cd '" + (dir_ / sub).string() + "' && '" + exe.string() +
                            "' --headless --script '" + script.string() + "' >out.txt 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << file_bytes(dir_ / sub / "out.txt");
  }
  int shots = 0;
  for (const auto& entry : fs::directory_iterator(dir_ / "one")) {
    if (entry.path().extension() != ".png") continue;
    ++shots;
    EXPECT_EQ(file_bytes(entry.path()), file_bytes(dir_ / "two" / entry.path().filename()))
        << entry.path().filename();
  }
  // A run that wrote no shots would leave the loop above with nothing to compare, so a minimum is
  // asked for.
  EXPECT_GE(shots, 2);
}

}  // namespace
