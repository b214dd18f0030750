// Rendering the title song as rolplay does: the library's pump every modelled millisecond, the
// sound driver and the chip, to nothing or to a 48000 Hz WAV file. One iteration is one
// modelled second of the song (repeating); "x_real_time" is song seconds per second of wall time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "driver/driver.h"
#include "host/audio/wav_writer.h"
#include "music/music.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace {

class Discard final : public driver::Output {
 public:
  void chip_samples(const std::int16_t* native, std::size_t count) override {
    for (std::size_t i = 0; i < count; ++i) loud += native[i] > 1000 || native[i] < -1000;
    samples += count;
  }
  std::uint64_t samples = 0;
  std::uint64_t loud = 0;
};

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
  const auto path = std::filesystem::temp_directory_path() /
                    ("bench_player_" + std::to_string(::getpid()) + ".wav");
  std::string error;
  auto wav = host::audio::WavWriter::create(path, 48000, 1.0, error);
  if (!wav) {
    state.SkipWithError(error.c_str());
    return;
  }
  render(state, wav.get());
  wav->finish();
  std::filesystem::remove(path);
}
BENCHMARK(BM_TitleSongToWav48k)->Unit(benchmark::kMillisecond);

}  // namespace
