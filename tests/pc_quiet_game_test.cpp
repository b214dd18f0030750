// The game through the demo script, with its sound driver, with the quiet calls into the model
// and with every call down the full path: the same frames at the same times, the same samples
// and register writes, the same console text and the same end.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "driver/driver.h"
#include "game/game.h"
#include "host/core/keys.h"
#include "host/core/script.h"
#include "pc/machine.h"

namespace {

// Equality covers all three fields, so two logs match only if every write has the same sample
// position, register and value, in the same order.
struct Write {
  std::uint64_t sample;
  std::uint8_t reg, value;
  bool operator==(const Write&) const = default;
};

// Blocks are appended end to end, so the comparison sees one stream and does not depend on how the
// driver divides samples among calls.
struct Capture : driver::Output {
  void chip_samples(const std::int16_t* native, std::size_t count) override {
    samples.insert(samples.end(), native, native + count);
  }
  void chip_write(std::uint64_t sample, std::uint8_t reg, std::uint8_t value) override {
    writes.push_back({sample, reg, value});
  }
  std::vector<std::int16_t> samples;
  std::vector<Write> writes;
};

// The driver and the scanout callback write into this object while the machine runs, so it must
// outlive both. If demo() stops at a failed ASSERT, the defaults remain, such as status -1 and no
// frames.
struct GameRun {
  std::vector<pc::Frame> frames;
  Capture sound;
  std::string console;
  pc::RunResult::How how{};
  int status = -1;
  std::uint64_t end_ns = 0;
};

// The keys of a script, as the headless runner types them.
void schedule_keys(pc::Machine& m, const host::Script& script) {
  // The bytes are captured by value because the event fires during the run, after the caller's
  // temporary vector is gone. Script times are milliseconds and the machine's are nanoseconds: 250
  // ms becomes 250,000,000.
  const auto type = [&m](std::uint64_t at_ms, const std::vector<std::uint8_t>& bytes) {
    m.schedule(at_ms * 1'000'000, [&m, bytes] {
      for (std::uint8_t b : bytes) m.key_byte(b);
    });
  };
  using A = host::ScriptEvent::Action;
  // A tap queues its make bytes at its time and its break bytes kTapHoldMs later; a press leaves
  // the key down until a release event.
  for (const host::ScriptEvent& e : script.events) {
    if (e.action == A::press || e.action == A::tap) type(e.time_ms, host::make_bytes(e.key));
    if (e.action == A::release) type(e.time_ms, host::break_bytes(e.key));
    if (e.action == A::tap) type(e.time_ms + host::kTapHoldMs, host::break_bytes(e.key));
  }
}

void demo(GameRun& run, double speed, bool quiet_calls) {
  const host::ScriptResult script =
      host::load_script(std::filesystem::path(WALKDEMO_SOURCE_DIR) / "tests/scripts/demo.script");
  ASSERT_TRUE(script.ok()) << script.error;
  pc::MachineConfig config;
  config.drive_c = WALKDEMO_DATA_DIR;
  config.console_to_stdout = false;
  config.speed = speed;
  config.quiet_calls = quiet_calls;
  // Both runs share one process, so the program is reset before each.
  game::reset_program();
  pc::Machine m(config);
  auto sound = driver::install(m, {.output = &run.sound});
  ASSERT_NE(sound, nullptr);
  m.set_scanout([&run](const pc::Frame& f) { run.frames.push_back(f); });
  m.set_time_limit(30'000'000'000ull, 3, "time limit");
  schedule_keys(m, script.script);
  const pc::RunResult r = m.run([] { game::main(); });
  // The flush comes before the caller compares sound, so output the driver still holds is counted.
  sound->flush();
  run.how = r.how;
  run.status = r.status;
  run.end_ns = m.now_ns();
  run.console = m.console_output();
}

// Stops at the first differing frame and reports only that one; unequal counts return false
// without naming a frame.
bool same_frames(const std::vector<pc::Frame>& a, const std::vector<pc::Frame>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].time_ns != b[i].time_ns || a[i].graphics != b[i].graphics ||
        a[i].pixels != b[i].pixels || a[i].palette != b[i].palette || a[i].text != b[i].text ||
        a[i].cursor_row != b[i].cursor_row || a[i].cursor_column != b[i].cursor_column) {
      ADD_FAILURE() << "frame " << i << " at " << a[i].time_ns << " ns differs";
      return false;
    }
  }
  return true;
}

class QuietGame : public ::testing::TestWithParam<double> {};

TEST_P(QuietGame, TheDemoGivesTheSameFramesSoundAndEndBothWays) {
  GameRun full, quiet;
  demo(full, GetParam(), false);
  demo(quiet, GetParam(), true);
  EXPECT_EQ(full.how, pc::RunResult::How::returned);
  // 6.6 × 70 is about 462, so 400 leaves some room while ruling out a match between two nearly
  // empty runs.
  EXPECT_GT(full.frames.size(), 400u);      // 6.6 s of retraces at 70 a second
  EXPECT_GT(full.sound.writes.size(), 0u);  // the song played
  EXPECT_EQ(quiet.how, full.how);
  EXPECT_EQ(quiet.status, full.status);
  EXPECT_EQ(quiet.end_ns, full.end_ns);
  EXPECT_EQ(quiet.console, full.console);
  EXPECT_TRUE(same_frames(quiet.frames, full.frames));
  // Comparing inside EXPECT_TRUE keeps a failure from printing whole vectors; only the sizes are
  // shown.
  EXPECT_TRUE(quiet.sound.samples == full.sound.samples)
      << quiet.sound.samples.size() << " and " << full.sound.samples.size() << " samples";
  EXPECT_TRUE(quiet.sound.writes == full.sound.writes)
      << quiet.sound.writes.size() << " and " << full.sound.writes.size() << " writes";
}

// Each speed compares its own pair of runs; results are not compared across speeds.
INSTANTIATE_TEST_SUITE_P(Speeds, QuietGame, ::testing::Values(1.0, 0.0),
                         [](const auto& info) { return info.param > 0 ? "Speed1" : "SpeedMax"; });

}  // namespace
