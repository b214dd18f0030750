// A pass of the main loop (one movement step with its full redraw of the map window), timed on
// the host with the machine at speed max, so that what is measured is the program's own work
// and the calls into the model, not the modelled bus.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "driver/driver.h"
#include "game/game.h"
#include "music/music.h"
#include "pc/machine.h"
#include "screen/clib256.h"

namespace {

pc::MachineConfig speed_max() {
  pc::MachineConfig cfg;
  cfg.drive_c = WALKDEMO_DATA_DIR;
  cfg.speed = 0;  // max
  cfg.console_to_stdout = false;
  return cfg;
}

// Start-up as main does it, without the key wait; with `music`, the title song starts as the
// main loop starts it.
void start_up(bool music) {
  game::GF = pc::far_ptr<unsigned char>(pc::farmalloc(game::FONT_COUNT << 8));
  screen::setNewKBDInt();
  screen::set_video_mode(0x13);
  game::read_font("SAMPLE.PAT");
  game::load_board("MAP01.MAP");
  game::init_screen();
  if (music) {
    music::A_use();
    music::A_bank_name("STANDARD.BNK");
    music::A_rol_name("TITLE.ROL");
    music::A_turn_on();
  }
}

// One pass of the main loop: the music pump (with the song) and the hero's step.
void pass(bool music) {
  if (music) music::A_play_music();
  game::player();
}

void BM_MainLoopPass(benchmark::State& state) {
  game::reset_program();
  pc::Machine m(speed_max());
  std::uint64_t modelled_ns = 0;
  const auto r = m.run([&] {
    start_up(false);
    const std::uint64_t t0 = m.now_ns();
    for (auto _ : state) pass(false);
    modelled_ns = m.now_ns() - t0;
    screen::setOldKBDInt();
  });
  if (r.how != pc::RunResult::How::returned) state.SkipWithError(r.message.c_str());
  state.counters["modelled_us_per_pass"] = benchmark::Counter(
      static_cast<double>(modelled_ns) / 1e3 / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_MainLoopPass)->Unit(benchmark::kMicrosecond);

// The same pass with the quiet calls into the model (MachineConfig::quiet_calls) and with every
// call down the full path, in turn in one run, so that the ratio holds however busy the host
// is: each iteration times one pass of each. With music:1 the sound driver is installed and the
// title song plays, as in the game.
void BM_MainLoopPassQuietVsFull(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const bool music = state.range(0) != 0;
  game::reset_program();
  pc::Machine m(speed_max());
  std::unique_ptr<driver::SoundDriver> sound;
  // The chip renders inline, so that a pass holds its work as the game's pass does.
  driver::Options options;
  options.chip_thread = false;
  if (music) sound = driver::install(m, options);
  Clock::duration quiet{}, full{};
  const auto r = m.run([&] {
    start_up(music);
    for (auto _ : state) {
      m.set_quiet_calls(true);
      const auto t0 = Clock::now();
      pass(music);
      const auto t1 = Clock::now();
      m.set_quiet_calls(false);
      pass(music);
      const auto t2 = Clock::now();
      quiet += t1 - t0;
      full += t2 - t1;
    }
    m.set_quiet_calls(true);
    if (music) music::A_play_off();
    screen::setOldKBDInt();
  });
  if (r.how != pc::RunResult::How::returned) state.SkipWithError(r.message.c_str());
  const auto us_per_pass = [&](Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count() /
           static_cast<double>(state.iterations());
  };
  state.counters["quiet_us"] = us_per_pass(quiet);
  state.counters["full_us"] = us_per_pass(full);
  state.counters["full_over_quiet"] =
      quiet.count() > 0 ? static_cast<double>(full.count()) / static_cast<double>(quiet.count())
                        : 0;
}
BENCHMARK(BM_MainLoopPassQuietVsFull)
    ->ArgName("music")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
