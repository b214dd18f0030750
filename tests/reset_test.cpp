// Every module's reset after a full run gives back the state of a fresh start: each global of
// the game, the screen library and the music library's four modules, compared by name and bytes
// with what the reset at start gave, for the game run through the demo script, a song played by
// the player, and a start-up that fails.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "driver/driver.h"
#include "game/game.h"
#include "host/core/keys.h"
#include "host/core/script.h"
#include "music/music.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "screen/clib256.h"

namespace {

namespace fs = std::filesystem;

using State = std::vector<game::GlobalBytes>;

struct Module {
  const char* name;
  void (*reset)();
  State (*state)();
};

const Module kModules[] = {
    {"game", game::reset_game, game::game_state},
    {"screen", screen::reset_clib256, screen::clib256_state},
    {"A_SOUND", music::reset_a_sound, music::a_sound_state},
    {"A_READ", music::reset_a_read, music::a_read_state},
    {"A_PLAY", music::reset_a_play, music::a_play_state},
    {"A_ETC", music::reset_a_etc, music::a_etc_state},
};

// The globals whose bytes differ between two states of one module, by name.
std::vector<std::string> differing(const State& before, const State& after) {
  std::vector<std::string> names;
  EXPECT_EQ(before.size(), after.size());
  for (std::size_t i = 0; i < before.size() && i < after.size(); ++i) {
    EXPECT_EQ(std::string_view(before[i].first), std::string_view(after[i].first));
    if (before[i].second != after[i].second) names.emplace_back(before[i].first);
  }
  return names;
}

pc::MachineConfig config(const fs::path& drive_c) {
  pc::MachineConfig c;
  c.drive_c = drive_c;
  c.console_to_stdout = false;
  return c;
}

void expect_ended_well(const pc::RunResult& r) {
  EXPECT_TRUE(r.how == pc::RunResult::How::returned ||
              (r.how == pc::RunResult::How::exited && r.status == 0))
      << r.message;
}

// The keys of a script, as the headless runner types them.
void schedule_keys(pc::Machine& m, const host::Script& script) {
  const auto type = [&m](std::uint64_t at_ms, const std::vector<std::uint8_t>& bytes) {
    m.schedule(at_ms * 1'000'000, [&m, bytes] {
      for (std::uint8_t b : bytes) m.key_byte(b);
    });
  };
  for (const host::ScriptEvent& e : script.events) {
    switch (e.action) {
      case host::ScriptEvent::Action::press:
        type(e.time_ms, host::make_bytes(e.key));
        break;
      case host::ScriptEvent::Action::release:
        type(e.time_ms, host::break_bytes(e.key));
        break;
      case host::ScriptEvent::Action::tap:
        type(e.time_ms, host::make_bytes(e.key));
        type(e.time_ms + host::kTapHoldMs, host::break_bytes(e.key));
        break;
      case host::ScriptEvent::Action::shot:
        break;
    }
  }
}

// The game as walkdemo runs it headless: the built data, the sound driver, the demo's keys.
void demo_through_the_game() {
  const host::ScriptResult script =
      host::load_script(fs::path(WALKDEMO_SOURCE_DIR) / "tests/scripts/demo.script");
  ASSERT_TRUE(script.ok()) << script.error;
  pc::Machine m(config(WALKDEMO_DATA_DIR));
  const auto sound = driver::install(m, {});
  ASSERT_NE(sound, nullptr);
  m.set_time_limit(30'000'000'000ull, 3, "time limit");
  schedule_keys(m, script.script);
  expect_ended_well(m.run([] { game::main(); }));
}

void wait_ms(int ms) {
  pc::REGS regs{};
  regs.x.ax = 0x8600;
  regs.x.cx = 0;
  regs.x.dx = static_cast<std::uint16_t>(ms * 1000);
  pc::int86(0x15, &regs, &regs);
}

// The title song as rolplay plays it, with position tracking and repetition: pumped through its
// end into the replay, stopped there, and the driver removed.
void song_through_the_player() {
  pc::Machine m(config(WALKDEMO_DATA_DIR));
  const auto sound = driver::install(m, {});
  ASSERT_NE(sound, nullptr);
  m.set_time_limit(600'000'000'000ull, 3, "time limit");
  expect_ended_well(m.run([] {
    ASSERT_NE(music::A_use(), 0);
    music::A_rol_name("TITLE.ROL");
    music::A_bank_name("STANDARD.BNK");
    music::A_fast_off();
    music::A_turn_on();
    bool ended = false;
    int pumps_after_end = 0;
    for (int pumps = 0; pumps_after_end < 100; ++pumps) {  // on a second into the replay
      ASSERT_LT(pumps, 100000) << "the song never ended";
      const int result = music::A_play_music();
      ASSERT_TRUE(result == 0 || result == 13) << result;
      if (result == 13) ended = true;
      if (ended) ++pumps_after_end;
      wait_ms(10);
    }
    music::A_play_off();
    EXPECT_EQ(music::A_unsound(), 1);
  }));
}

// The data folder with the map missing: the game stops in its start-up, in graphics mode with
// its keyboard routine installed, and undoes both.
void game_without_its_map() {
  const fs::path dir = fs::temp_directory_path() / ("reset_test." + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const auto& f : fs::directory_iterator(WALKDEMO_DATA_DIR)) {
    if (f.path().filename() != "MAP01.MAP")
      fs::copy_file(f.path(), dir / f.path().filename(), fs::copy_options::overwrite_existing);
  }
  pc::Machine m(config(dir));
  const auto sound = driver::install(m, {});
  m.set_time_limit(30'000'000'000ull, 3, "time limit");
  m.schedule(500'000'000, [&m] { m.key_byte(0x39); });  // space, for the key wait
  m.schedule(600'000'000, [&m] { m.key_byte(0xB9); });
  const pc::RunResult r = m.run([] { game::main(); });
  fs::remove_all(dir);
  EXPECT_EQ(r.how, pc::RunResult::How::exited) << r.message;
  EXPECT_EQ(r.status, 1);
}

struct RunCase {
  const char* name;
  void (*body)();
  std::vector<std::string_view> uses;  // the modules whose globals the run changes
};

const RunCase kRuns[] = {
    {"demo", demo_through_the_game, {"game", "screen", "A_SOUND", "A_READ", "A_PLAY", "A_ETC"}},
    {"song", song_through_the_player, {"A_SOUND", "A_READ", "A_PLAY", "A_ETC"}},
    {"failed_start", game_without_its_map, {"game", "screen"}},
};

void PrintTo(const RunCase& run, std::ostream* out) {
  *out << run.name;
}

class ResetAfterRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(ResetAfterRun, GivesEveryModuleTheStateOfAFreshStart) {
  const RunCase& run = GetParam();
  game::reset_program();
  std::vector<State> fresh;
  for (const Module& m : kModules) fresh.push_back(m.state());

  run.body();
  if (HasFatalFailure()) return;

  for (std::size_t i = 0; i < std::size(kModules); ++i) {
    const Module& m = kModules[i];
    // The run leaves its mark on the modules it uses, so their resets have something to undo.
    const bool used = std::find(run.uses.begin(), run.uses.end(), m.name) != run.uses.end();
    EXPECT_EQ(!differing(fresh[i], m.state()).empty(), used) << m.name;
    m.reset();
    EXPECT_EQ(differing(fresh[i], m.state()), std::vector<std::string>{}) << m.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, ResetAfterRun, ::testing::ValuesIn(kRuns),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
