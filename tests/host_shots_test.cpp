// A script's shot at time T takes the last frame scanned out at or before T; a shot in text
// mode, before any picture, or after the run ended writes nothing and warns.
#include <gtest/gtest.h>

#include "host/core/png.h"
#include "host/core/shots.h"

namespace {

// Script times and frame_at() count in milliseconds, frame times and finish() in nanoseconds.
constexpr std::uint64_t kMs = 1'000'000;

// Every pixel holds `marker`, so any one pixel read back from a shot tells which frame it came
// from.
pc::Frame frame_at(std::uint64_t ms, std::uint8_t marker, bool graphics = true) {
  pc::Frame f;
  f.time_ns = ms * kMs;
  f.graphics = graphics;
  f.pixels.assign(64000, marker);
  f.palette.assign(768, 0);
  return f;
}

class HostShots : public testing::Test {
 protected:
  std::filesystem::path dir_ = std::filesystem::path(testing::TempDir()) / "shots";
  std::vector<std::string> warnings_;

  void SetUp() override {
    // A PNG left by an earlier run would make the checks for files that must not exist fail.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  // The callback holds `this`, so the taker must not outlive the fixture.
  host::ShotTaker taker(const std::string& text) {
    auto parsed = host::parse_script(text, "t.script");
    EXPECT_TRUE(parsed.ok()) << parsed.error;
    return host::ShotTaker(parsed.script, "t.script",
                           [this](const std::string& w) { warnings_.push_back(w); });
  }
  // Returns -1 for a file that cannot be read, which no 8-bit marker equals.
  int marker(const char* name) {
    const auto image = host::read_indexed_png(dir_ / name);
    return image ? image->pixels[0] : -1;
  }
  std::string file(const char* name) { return (dir_ / name).string(); }
};

TEST_F(HostShots, EachShotTakesTheLastFrameAtOrBeforeItsTime) {
  auto t = taker("5 shot " + file("early.png") + "\n" + "20 shot " + file("at20.png") + "\n" +
                 "29 shot " + file("at29.png") + "\n" + "40 shot " + file("text.png") + "\n" +
                 "55 shot " + file("end.png") + "\n" + "70 shot " + file("late.png") + "\n");
  t.on_frame(frame_at(10, 1));
  t.on_frame(frame_at(20, 2));
  t.on_frame(frame_at(30, 3));
  // This frame carries pixels too, so only its graphics flag can keep text.png from being written.
  t.on_frame(frame_at(40, 4, /*graphics=*/false));
  t.on_frame(frame_at(50, 5));
  // No frame follows the one at 50 ms, so the shot at 55 has its picture settled only by the run's
  // end at 60; the shot at 70 lies beyond it.
  t.finish(60 * kMs);

  EXPECT_FALSE(std::filesystem::exists(dir_ / "early.png"));
  // A frame at exactly the shot's time counts: 20 takes marker 2, not 1. The shot at 29 takes it
  // too, as the next frame comes at 30.
  EXPECT_EQ(marker("at20.png"), 2);
  EXPECT_EQ(marker("at29.png"), 2);
  EXPECT_EQ(marker("end.png"), 5);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "text.png"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "late.png"));
  EXPECT_EQ(t.written(), 3);
  EXPECT_EQ(t.skipped(), 3);
  ASSERT_EQ(warnings_.size(), 3u);
  // The number after the script's name is the shot's line in the script: the first, fourth and
  // sixth shots fail.
  EXPECT_EQ(warnings_[0], "t.script:1: shot " + file("early.png") +
                              " not written: no picture has been shown yet");
  EXPECT_EQ(warnings_[1],
            "t.script:4: shot " + file("text.png") + " not written: the screen is in text mode");
  EXPECT_EQ(warnings_[2],
            "t.script:6: shot " + file("late.png") + " not written: the run ended at 60 ms");
}

}  // namespace
