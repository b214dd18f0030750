// A run's outputs (WAV, VGM, the script's shots) are complete or untouched: a run that ends
// early, by a stop or the time limit, leaves valid files of what it did; an output that cannot
// be written gives status 2 with a line naming it; a run that never starts leaves every target
// as it was, and no temporary file behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "host/core/png.h"
#include "host/core/sound.h"
#include "host/headless/runner.h"
#include "pc/machine.h"
#include "tests/host_program.h"

namespace {

namespace fs = std::filesystem;

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t u32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// Files in `dir` whose names start with a dot: the temporary files of outputs.
std::vector<std::string> hidden_files(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.front() == '.') names.push_back(name);
  }
  return names;
}

// What a WAV file's header says against what the file holds.
struct WavCheck {
  bool riff = false;          // "RIFF" ... "WAVE"
  bool riff_size_ok = false;  // the RIFF size is the file's size less 8
  bool data_size_ok = false;  // the data chunk ends at the end of the file
  std::uint32_t data_bytes = 0;
};

WavCheck check_wav(const fs::path& path) {
  const std::string b = file_bytes(path);
  WavCheck c;
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) return c;
  c.riff = true;
  c.riff_size_ok = u32(b, 4) == b.size() - 8;
  for (std::size_t pos = 12; pos + 8 <= b.size(); pos += 8 + u32(b, pos + 4)) {
    if (b.compare(pos, 4, "data") == 0) {
      c.data_bytes = u32(b, pos + 4);
      c.data_size_ok = pos + 8 + c.data_bytes == b.size();
      break;
    }
  }
  return c;
}

// A VGM file's end-of-file offset against its size, and its end mark.
bool vgm_complete(const fs::path& path) {
  const std::string b = file_bytes(path);
  return b.size() > 0x80 && b.compare(0, 4, "Vgm ") == 0 && u32(b, 4) == b.size() - 4 &&
         static_cast<unsigned char>(b.back()) == 0x66;
}

class HostOutput : public testing::Test {
 protected:
  fs::path dir_;
  std::string stderr_;

  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(testing::TempDir()) / (std::string("output_") + info->name());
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
    return o;
  }

  int run(const host::Options& o, const host::Program& program = host_test::walk_program) {
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const int status = host::headless::run(o, program);
    testing::internal::GetCapturedStdout();
    stderr_ = testing::internal::GetCapturedStderr();
    return status;
  }
};

constexpr int kStopStatus = 143;  // as a first SIGTERM ends a run

// The walk, stopped from outside at 1.2 s modelled time, as a first stop signal stops it.
void walk_stopped_early() {
  pc::Machine::current()->schedule(1'200'000'000, [] {
    pc::Machine::current()->request_stop(kStopStatus, "the run was ended");
  });
  host_test::walk_program();
}

// The walk, ended at 1.2 s by a fault of the machine (an exception out of the program).
void walk_faulting() {
  pc::Machine::current()->schedule(1'200'000'000, [] { throw std::runtime_error("boom"); });
  host_test::walk_program();
}

// Stopped or faulting, the files hold what ran: valid, as long as the run, in place.
TEST_F(HostOutput, ARunEndedEarlyLeavesCompleteFilesOfWhatItDid) {
  struct Case {
    const char* what;
    void (*program)();
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"stopped", walk_stopped_early, kStopStatus, "walkdemo: the run was ended\n"},
      {"fault", walk_faulting, pc::Machine::kFaultStatus, "machine fault: the program threw: boom"},
  };
  auto o = options("100 tap space\n300 press right\n900 shot a.png\n5000 shot late.png\n");
  o.wav = dir_ / "run.wav";
  o.vgm = dir_ / "run.vgm";
  for (const Case& c : cases) {
    for (const auto rate_hz : {48000, 49716}) {
      std::ofstream(*o.wav) << "an older file";
      fs::remove(dir_ / "a.png");
      o.rate_hz = rate_hz;
      EXPECT_EQ(run(o, c.program), c.status) << c.what << ": " << stderr_;
      EXPECT_NE(stderr_.find(c.message), std::string::npos) << c.what << ": " << stderr_;
      const WavCheck wav = check_wav(*o.wav);
      EXPECT_TRUE(wav.riff && wav.riff_size_ok && wav.data_size_ok) << c.what << " " << rate_hz;
      // Power-on to the end at 1.2 s, less what the resampler's filter holds back at 48000 Hz.
      EXPECT_NEAR(wav.data_bytes / 2.0, 1.2 * rate_hz, 0.01 * rate_hz) << c.what << " " << rate_hz;
      EXPECT_TRUE(vgm_complete(*o.vgm)) << c.what;
      EXPECT_TRUE(host::read_indexed_png(dir_ / "a.png")) << c.what << ": " << stderr_;
      EXPECT_FALSE(fs::exists(dir_ / "late.png")) << c.what;
      EXPECT_EQ(hidden_files(dir_), std::vector<std::string>{}) << c.what;
    }
  }
}

// Each output that cannot be written: status 2 and a line naming it, however the run ended.
TEST_F(HostOutput, AnOutputThatCannotBeWrittenGivesStatus2AndALineNamingIt) {
  struct Case {
    const char* what;
    bool wav, vgm, shot;
  };
  const Case cases[] = {
      {"wav", true, false, false}, {"vgm", false, true, false}, {"shot", false, false, true}};
  for (const Case& c : cases) {
    auto o = options("100 tap space\n300 shot " + std::string(c.shot ? "full" : "x.png") +
                     "\n400 tap esc\n");
    if (c.shot) o.shots_dir = "/dev";
    if (c.wav) o.wav = "/dev/full";
    if (c.vgm) o.vgm = "/dev/full";
    EXPECT_EQ(run(o), 2) << c.what << ": " << stderr_;
    EXPECT_NE(stderr_.find("walkdemo: /dev/full: cannot be written: no space left on the disk\n"),
              std::string::npos)
        << c.what << ": " << stderr_;
  }
}

// A run that cannot start (here: the VGM's folder does not exist) leaves the WAV it had begun
// as it was, and no temporary file.
TEST_F(HostOutput, ARunThatNeverStartsLeavesEveryTargetAsItWas) {
  auto o = options("100 tap space\n400 tap esc\n");
  o.wav = dir_ / "kept.wav";
  o.vgm = dir_ / "missing" / "x.vgm";
  std::ofstream(*o.wav) << "an older file";
  bool ran = false;
  EXPECT_EQ(run(o, [&] { ran = true; }), 2);
  EXPECT_FALSE(ran);
  EXPECT_NE(stderr_.find(o.vgm->string() + ": cannot be written: not found"), std::string::npos)
      << stderr_;
  EXPECT_EQ(file_bytes(*o.wav), "an older file");
  EXPECT_EQ(hidden_files(dir_), std::vector<std::string>{});
}

// walkdemo with the game (or its stand-in) and the demo script, ended at --max-seconds while
// the title song plays: the WAV and VGM are complete, with sound in them.
TEST_F(HostOutput, WalkdemoEndedAtMaxSecondsWritesCompleteSoundFiles) {
  const fs::path exe = fs::path(WALKDEMO_BINARY_DIR) / "bin" / "walkdemo";
  const fs::path script = fs::path(WALKDEMO_SOURCE_DIR) / "tests" / "scripts" / "demo.script";
  const std::string cmd = "cd '" + dir_.string() + "' && '" + exe.string() +
                          "' --headless --script '" + script.string() +
                          "' --max-seconds 2.5 --wav t.wav --vgm t.vgm >out.txt 2>&1";
  const int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc)) << rc;
  EXPECT_EQ(WEXITSTATUS(rc), 3) << file_bytes(dir_ / "out.txt");
  const WavCheck wav = check_wav(dir_ / "t.wav");
  EXPECT_TRUE(wav.riff && wav.riff_size_ok && wav.data_size_ok);
  EXPECT_NEAR(wav.data_bytes / 2.0, 2.5 * 48000, 0.01 * 48000);
  EXPECT_TRUE(vgm_complete(dir_ / "t.vgm"));
  EXPECT_TRUE(fs::exists(dir_ / "demo-1-start.png"));
  EXPECT_FALSE(fs::exists(dir_ / "demo-2-right.png"));
  EXPECT_EQ(hidden_files(dir_), std::vector<std::string>{});
}

}  // namespace
