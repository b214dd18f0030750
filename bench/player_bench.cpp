// Rendering the title song as rolplay does: the library's pump every modelled millisecond, the
// sound driver and the chip, to nothing or to a 48000 Hz WAV file. One iteration is one
// modelled second of the song (repeating); "x_real_time" is song seconds per second of wall time.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/render_support.h"
#include "driver/driver.h"
#include "music/music.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace {

using bench_support::Discard;

constexpr int kPumpsPerSecond = 1000;

void wait_ms() {
  pc::REGS regs{};
  regs.x.ax = 0x8600;
  regs.x.dx = 1000;  // microseconds
  pc::int86(0x15, &regs, &regs);
}

void render(benchmark::State& state, driver::Output* output) {
  pc::MachineConfig config;
  config.drive_c = WALKDEMO_DATA_DIR;
  config.console_to_stdout = false;
  pc::Machine machine(config);
  auto sound = driver::install(machine, {.output = output});
  bool failed = false;
  machine.run([&] {
    music::reset_music();
    music::A_use();
    music::A_rol_name("TITLE.ROL");
    music::A_bank_name("STANDARD.BNK");
    music::A_fast_off();
    music::A_turn_on();
    for (auto _ : state) {
      for (int i = 0; i < kPumpsPerSecond; ++i) {
        if (music::A_play_music() == 27) failed = true;
        wait_ms();
      }
    }
    music::A_play_off();
  });
  sound->flush();
  if (failed) state.SkipWithError("the song or the bank cannot be used (build music_data)");
  state.counters["x_real_time"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_TitleSong(benchmark::State& state) {
  Discard out;
  render(state, &out);
  if (out.loud < out.samples / 8) state.SkipWithError("mostly silence");
}
BENCHMARK(BM_TitleSong)->Unit(benchmark::kMillisecond);

void BM_TitleSongToWav48k(benchmark::State& state) {
  bench_support::render_to_wav48k(state, "bench_player",
                                  [&](driver::Output* wav) { render(state, wav); });
}
BENCHMARK(BM_TitleSongToWav48k)->Unit(benchmark::kMillisecond);

}  // namespace
