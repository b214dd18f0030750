// How walkdemo ends: mistakes and unusable inputs refused at once with one line and the
// documented status, signals during a headless run (the files completed, 128 + N), and the time
// limit that only a headless run has by default.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "host/core/options.h"
#include "host/core/session.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "tests/walkdemo_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using walkdemo_test::file_text;

class WalkdemoEnd : public testing::Test {
 protected:
  fs::path dir_;

  // A new folder for each test: runs of these tests at the same time (two builds', two
  // people's) share gtest's TempDir, and one run would remove another's files.
  void SetUp() override {
    std::string name = (fs::path(testing::TempDir()) / "walkdemo_end_XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr) << name;
    dir_ = name;
    fs::create_directories(dir_ / "folder");
    fs::create_directories(dir_ / "runtime");
    fs::permissions(dir_ / "runtime", fs::perms::owner_all);
    std::ofstream(dir_ / "empty.script").flush();
    std::ofstream(dir_ / "bad.script") << "100 jump\n";
  }

  // A failed test's folder stays, to be looked at.
  void TearDown() override {
    if (HasFailure()) {
      std::printf("%s is kept\n", dir_.c_str());
    } else {
      fs::remove_all(dir_);
    }
  }

  // No display for a window, whatever the environment running the tests has.
  static std::vector<std::string> no_display() {
    return walkdemo_test::environment({"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"},
                                      {"SDL_AUDIODRIVER=dummy"});
  }
};

struct Refusal {
  std::vector<std::string> args;
  int status;
  std::string line;  // how stderr's only line starts
};

// Runs each case in `dir` with `env` and checks how it ended.
void expect_refusals(const fs::path& dir, const std::vector<Refusal>& cases,
                     const std::vector<std::string>& env) {
  for (const auto& c : cases) {
    std::string what;
    for (const auto& a : c.args) what += a + " ";
    const pid_t pid = walkdemo_test::start(dir, c.args, env);
    ASSERT_GT(pid, 0);
    const auto ended = walkdemo_test::wait_for(pid, 10s);
    ASSERT_TRUE(ended) << what << "still running after 10 s";
    const std::string err = file_text(dir / "err.txt");
    EXPECT_FALSE(ended->signalled) << what << err;
    EXPECT_FALSE(ended->core) << what;
    EXPECT_EQ(ended->status, c.status) << what << err;
    EXPECT_LT(ended->after.count(), 2.0) << what;
    EXPECT_EQ(err.rfind(c.line, 0), 0u) << what << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << what << err;
    EXPECT_TRUE(!err.empty() && err.back() == '\n') << what << err;
  }
}

TEST_F(WalkdemoEnd, MistakesAndUnusableInputsAreRefusedAtOnceInOneLine) {
  const std::vector<Refusal> cases = {
      {{"--volume", "nan"}, 1, "walkdemo: --volume: from 0 to 4, not 'nan'"},
      {{"--max-seconds", "1e300"}, 1, "walkdemo: --max-seconds: at most 604800, not '1e300'"},
      {{"--speed", "1e-300"}, 1, "walkdemo: --speed: max, or from 0.001 to 1000, not '1e-300'"},
      {{"--scale", "0"}, 1, "walkdemo: --scale: from 1 to 16, not '0'"},
      {{"--rate", "44100"}, 1, "walkdemo: --rate is for --headless runs"},
      {{"--bogus"}, 1, "walkdemo: The following argument was not expected: --bogus"},
      {{"--headless"}, 1, "walkdemo: --headless needs --script FILE"},
      {{}, 2, "walkdemo: no display for a window"},
      {{"--scale", "2"}, 2, "walkdemo: no display for a window"},
      {{"--script", "empty.script"}, 2, "walkdemo: no display for a window"},
      {{"--script", "folder"}, 2, "walkdemo: folder: is a folder"},
      {{"--headless", "--script", "missing.script"}, 2, "walkdemo: missing.script: not found"},
      {{"--headless", "--script", "folder"}, 2, "walkdemo: folder: is a folder"},
      {{"--headless", "--script", "bad.script"}, 2, "walkdemo: bad.script:1: unknown action"},
      {{"--headless", "--script", "empty.script", "--data", "empty.script"},
       2,
       "walkdemo: empty.script: not a folder"},
      {{"--headless", "--script", "empty.script", "--data", "missing"},
       2,
       "walkdemo: missing: not found"},
      {{"--headless", "--script", "empty.script", "--wav", "missing/a.wav"}, 2, "walkdemo: "},
      // An empty script is a script without events: the run goes on to the time limit.
      {{"--headless", "--script", "empty.script", "--max-seconds", "0.5"},
       3,
       "walkdemo: stopped at --max-seconds 0.5"},
  };
  expect_refusals(dir_, cases, no_display());
  // A display that cannot be reached: SDL would draw off screen, for nobody to see.
  auto unreachable = no_display();
  unreachable.push_back("DISPLAY=:4242");
  unreachable.push_back("XDG_RUNTIME_DIR=" + (dir_ / "runtime").string());
  unreachable.push_back("LSAN_OPTIONS=print_suppressions=0:suppressions=" WALKDEMO_SOURCE_DIR
                        "/tests/lsan.supp");
  expect_refusals(
      dir_,
      {{{}, 2, "walkdemo: no display for a window (SDL found only its 'offscreen' video driver)"}},
      unreachable);
}

// Every output of a run against every input (the script, the data folder's files) and every
// other output: refused before anything is written, the inputs left as they were. A script's
// shots are plain names, written in the shot folder.
TEST_F(WalkdemoEnd, AnOutputOverAnInputOrAnotherOutputIsRefused) {
  fs::create_directories(dir_ / "data2");
  std::ofstream(dir_ / "data2" / "MAP01.MAP") << "the map";
  fs::create_symlink("data2/MAP01.MAP", dir_ / "link.wav");
  std::ofstream(dir_ / "k.script") << "100 tap space\n2000 shot shot.png\n2100 tap esc\n";
  std::ofstream(dir_ / "self.script") << "3000 shot self.script\n";
  std::ofstream(dir_ / "twice.script") << "10 shot a.png\n20 shot a.png\n";
  std::ofstream(dir_ / "map.script") << "10 shot MAP01.MAP\n";
  std::ofstream(dir_ / "up.script") << "10 shot ../x.png\n";
  std::ofstream(dir_ / "abs.script") << "# a path\n10 shot /tmp/x.png\n";
  const std::vector<std::string> k = {"--headless", "--script", "k.script"};
  auto with = [&](std::vector<std::string> more) {
    more.insert(more.begin(), k.begin(), k.end());
    return more;
  };
  const std::vector<Refusal> cases = {
      {with({"--wav", "k.script"}), 1, "walkdemo: k.script: --wav names the script of this run"},
      {with({"--vgm", "./k.script"}), 1,
       "walkdemo: ./k.script: --vgm names the script of this run"},
      {with({"--data", "data2", "--wav", "data2/MAP01.MAP"}), 1,
       "walkdemo: data2/MAP01.MAP: --wav names a file of the data folder of this run"},
      {with({"--data", "data2", "--vgm", "link.wav"}), 1,
       "walkdemo: link.wav: --vgm names a file of the data folder of this run"},
      {with({"--wav", "a.wav", "--vgm", "a.wav"}), 1,
       "walkdemo: a.wav: --vgm names the same file as --wav"},
      {with({"--wav", "shot.png"}), 1,
       "walkdemo: k.script:2: shot shot.png names the same file as --wav"},
      {{"--headless", "--script", "self.script"},
       1,
       "walkdemo: self.script:1: shot self.script names the script of this run"},
      {{"--headless", "--script", "twice.script"},
       1,
       "walkdemo: twice.script:2: shot a.png names the same file as the shot of line 1"},
      {{"--headless", "--script", "map.script", "--data", "data2", "--shots", "data2"},
       1,
       "walkdemo: map.script:1: shot MAP01.MAP names a file of the data folder of this run"},
      {{"--headless", "--script", "up.script"},
       2,
       "walkdemo: up.script:1: shot takes a plain file name, not a path: '../x.png'"},
      {{"--headless", "--script", "abs.script"},
       2,
       "walkdemo: abs.script:2: shot takes a plain file name, not a path: '/tmp/x.png'"},
      {with({"--shots", "missing"}), 2, "walkdemo: missing: not found"},
      {with({"--shots", "k.script"}), 2, "walkdemo: k.script: not a folder"},
  };
  expect_refusals(dir_, cases, no_display());
  EXPECT_EQ(file_text(dir_ / "data2" / "MAP01.MAP"), "the map");
  EXPECT_EQ(file_text(dir_ / "k.script"), "100 tap space\n2000 shot shot.png\n2100 tap esc\n");
  EXPECT_EQ(file_text(dir_ / "self.script"), "3000 shot self.script\n");
  for (const char* name : {"a.wav", "shot.png", "a.png"}) EXPECT_FALSE(fs::exists(dir_ / name));

  // The shots go in --shots DIR, by their plain names.
  fs::create_directories(dir_ / "out");
  const pid_t pid = walkdemo_test::start(dir_, with({"--shots", "out"}), no_display());
  ASSERT_GT(pid, 0);
  const auto ended = walkdemo_test::wait_for(pid, 20s);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->status, 0) << file_text(dir_ / "err.txt");
  EXPECT_TRUE(fs::is_regular_file(dir_ / "out" / "shot.png"));
  EXPECT_FALSE(fs::exists(dir_ / "shot.png"));
}

// The RIFF and data sizes of a WAV file agree with its length.
void expect_complete_wav(const std::string& bytes) {
  ASSERT_GE(bytes.size(), 44u);
  auto u32 = [&](std::size_t at) {
    return std::uint32_t{static_cast<std::uint8_t>(bytes[at])} |
           std::uint32_t{static_cast<std::uint8_t>(bytes[at + 1])} << 8 |
           std::uint32_t{static_cast<std::uint8_t>(bytes[at + 2])} << 16 |
           std::uint32_t{static_cast<std::uint8_t>(bytes[at + 3])} << 24;
  };
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(u32(4), bytes.size() - 8);
  const auto data = bytes.find("data", 12);
  ASSERT_NE(data, std::string::npos);
  EXPECT_EQ(u32(data + 4), bytes.size() - data - 8);
  EXPECT_GT(u32(data + 4), 0u);
}

// A long headless run, started and given time to get going.
pid_t start_long_run(const fs::path& dir, const std::string& script = "empty.script") {
  const pid_t pid = walkdemo_test::start(
      dir, {"--headless", "--script", script, "--max-seconds", "604800", "--wav", "a.wav"},
      walkdemo_test::environment({"DISPLAY"}, {}));
  walkdemo_test::wait_for_text(dir / "out.txt", "BYTES FREE");
  std::this_thread::sleep_for(100ms);
  return pid;
}

// At the start screen the Escape typed is the key it waits for, and the PC is switched off; in
// the game, Escape ends the program itself. Either way the status is the signal's.
TEST_F(WalkdemoEnd, AStopSignalCompletesTheFilesAndEndsWith128PlusItsNumber) {
  std::ofstream(dir_ / "walk.script") << "100 tap space\n";
  for (const char* script : {"empty.script", "walk.script"}) {
    for (const int signo : {SIGINT, SIGTERM, SIGHUP}) {
      fs::remove(dir_ / "a.wav");
      const pid_t pid = start_long_run(dir_, script);
      ASSERT_GT(pid, 0);
      kill(pid, signo);
      const auto ended = walkdemo_test::wait_for(pid, 10s);
      ASSERT_TRUE(ended) << script << " " << signo;
      const std::string err = file_text(dir_ / "err.txt");
      EXPECT_FALSE(ended->signalled) << script << " " << signo;
      EXPECT_EQ(ended->status, 128 + signo) << script << " " << err;
      EXPECT_EQ(err, "") << script << " " << signo;  // switched off quietly
      expect_complete_wav(file_text(dir_ / "a.wav"));
      // Escape typed, then at most half a second of wall time before the PC is switched off.
      EXPECT_LT(ended->after.count(), 2.0) << script << " " << signo;
    }
  }
}

TEST_F(WalkdemoEnd, ASecondSignalEndsAtOnceAndLeavesNoTemporaryFile) {
  std::ofstream(dir_ / "a.wav") << "the old file";
  const pid_t pid = start_long_run(dir_);
  ASSERT_GT(pid, 0);
  kill(pid, SIGTERM);
  std::this_thread::sleep_for(50ms);
  kill(pid, SIGTERM);
  const auto ended = walkdemo_test::wait_for(pid, 10s);
  ASSERT_TRUE(ended);
  EXPECT_TRUE(ended->signalled);
  EXPECT_FALSE(ended->core);
  EXPECT_EQ(ended->status, 128 + SIGTERM);
  EXPECT_EQ(file_text(dir_ / "a.wav"), "the old file");  // the target untouched
  for (const auto& entry : fs::directory_iterator(dir_)) {
    EXPECT_NE(entry.path().filename().string().rfind(".a.wav.", 0), 0u) << entry.path();
  }
}

// A program that lets 70 s of modelled time pass and returns.
void wait_70_seconds() {
  for (int s = 0; s < 70; ++s) pc::Machine::current()->advance(1'000'000'000);
}

// The window's options set no time limit; the same run with the headless options ends at 60.
// (The session is not interactive here, so that 70 modelled seconds take a moment.)
TEST_F(WalkdemoEnd, OnlyAHeadlessRunEndsAtSixtySecondsByDefault) {
  for (const bool headless : {false, true}) {
    host::Options o;
    o.sound_driver = false;
    o.data_dir = dir_;
    o.headless = headless;
    host::Session session(o, false);
    ASSERT_EQ(session.error(), "");
    testing::internal::CaptureStderr();
    const pc::RunResult result = session.run(wait_70_seconds);
    const int status = session.finish(result);
    const std::string err = testing::internal::GetCapturedStderr();
    if (headless) {
      EXPECT_EQ(status, host::kExitTimeLimit);
      EXPECT_NE(err.find("stopped at --max-seconds 60"), std::string::npos) << err;
      EXPECT_LT(session.machine().now_ns(), 61'000'000'000u);
    } else {
      EXPECT_EQ(status, 0) << err;
      EXPECT_EQ(err, "");
      EXPECT_GE(session.machine().now_ns(), 70'000'000'000u);
    }
  }
}

}  // namespace
