// What one second of the driver's sound costs: the song processing, the chip's 49716 samples
// and, in one case, the resampling into a 48000 Hz WAV file. "x_real_time" is rendered seconds
// per second of wall time.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "bench/render_support.h"
#include "driver/driver.h"
#include "fm/chip.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace {

using bench_support::Discard;
using driver::Function;

struct Song {
  pc::Machine& machine;
  pc::far_ptr<void> args;

  int call(driver::Function fn, std::initializer_list<int> words = {}) {
    std::uint16_t off = args.off();
    for (int w : words) {
      machine.write16(pc::linear_address(args.seg(), off), static_cast<std::uint16_t>(w));
      off = static_cast<std::uint16_t>(off + 2);
    }
    pc::Regs r;
    r.si = static_cast<std::uint16_t>(fn);
    r.es = args.seg();
    r.bx = args.off();
    machine.interrupt(driver::kInterrupt, r);
    return static_cast<std::int16_t>(r.ax);
  }

  // Every voice busy with short notes, a bend and a volume change now and then.
  void top_up(int voices) {
    for (int v = 0; v < voices; ++v) {
      call(Function::select_voice, {v});
      for (int i = 0; i < 8 && call(Function::note, {(v * 5 + i * 3) % 24 - 12, 1, 4, 1, 4}) != 0;
           ++i) {
      }
    }
  }
};

void render(benchmark::State& state, bool percussive, driver::Output* output) {
  pc::MachineConfig config;
  config.drive_c = std::filesystem::temp_directory_path();
  config.console_to_stdout = false;
  pc::Machine machine(config);
  auto sound = driver::install(machine, {.output = output});
  machine.run([&] {
    Song song{machine, pc::farmalloc(16)};
    song.call(Function::initialise);
    song.call(Function::ticks_per_beat, {4});
    song.call(Function::tempo, {120, 0, 4});
    song.call(Function::wave_select, {1});
    song.call(Function::set_mode, {percussive ? 1 : 0});
    const int voices = percussive ? 11 : 9;
    song.top_up(voices);
    song.call(Function::play, {1});
    for (auto _ : state) {
      for (int i = 0; i < 10; ++i) {  // one modelled second in ten steps
        song.top_up(voices);
        machine.advance(100'000'000);
      }
    }
  });
  sound->flush();
  state.counters["x_real_time"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The rendering really happened, and made sound.
void check(benchmark::State& state, const Discard& out) {
  const double expected = static_cast<double>(state.iterations()) * fm::Chip::kRateHz;
  if (static_cast<double>(out.samples) < expected) state.SkipWithError("fewer samples than time");
  if (out.loud < out.samples / 4) state.SkipWithError("mostly silence");
}

void BM_DriverMelodic(benchmark::State& state) {
  Discard out;
  render(state, false, &out);
  check(state, out);
}
BENCHMARK(BM_DriverMelodic)->Unit(benchmark::kMillisecond);

void BM_DriverPercussive(benchmark::State& state) {
  Discard out;
  render(state, true, &out);
  check(state, out);
}
BENCHMARK(BM_DriverPercussive)->Unit(benchmark::kMillisecond);

void BM_DriverPercussiveToWav48k(benchmark::State& state) {
  bench_support::render_to_wav48k(state, "bench_driver",
                                  [&](driver::Output* wav) { render(state, true, wav); });
}
BENCHMARK(BM_DriverPercussiveToWav48k)->Unit(benchmark::kMillisecond);

}  // namespace
