// Rendering the title song as rolplay does: the library's pump every modelled millisecond, the
// sound driver and the chip, to nothing or to a 48000 Hz WAV file. One iteration is one
// modelled second of the song (repeating); "x_real_time" is song seconds per second of wall time.
//
// Against the chip alone: in each iteration, a song's register log through the chip alone as
// fmrender renders it, and the song through rolplay's path to a WAV at 48000 Hz and at the
// chip's own 49716 Hz, with the chip and the WAV's work each on a thread of its own, side by
// side with the chip on the machine's thread ("_chip_inline") and with the plain path (all on
// the machine's thread, sample by sample). The counters are the medians of the
// iterations' time ratios to the chip alone ("wav48k_vs_chip": rolplay -o x.wav over fmrender LOG
// --rate 49716), and, as "..._best", the quickest time of the path over the quickest of the
// chip alone: the figure least moved by a busy machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/render_paths.h"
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

using Pipeline = host::audio::WavWriter::Pipeline;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

template <class F>
double seconds_of(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void against_chip(benchmark::State& state, bool dense) {
  bench_support::SongFolder folder;
  if (!folder.ok()) {
    state.SkipWithError(folder.error().c_str());
    return;
  }
  const bench_support::Song song = dense ? folder.dense() : bench_support::title_song();
  const auto wav = folder.file("out.wav");
  const auto vgm = folder.file(dense ? "dense.vgm" : "title.vgm");
  auto made = bench_support::play_to_files(song, wav, 49716, Pipeline::second_thread, vgm);
  std::string error = made.error;
  const auto log = error.empty() ? bench_support::read_log(vgm, error) : std::nullopt;
  if (!log) {
    state.SkipWithError(error.c_str());
    return;
  }
  struct Path {
    const char* counter;
    int rate_hz;
    Pipeline pipeline;
    bool chip_thread;  // the chip on a thread of its own
  };
  const Path paths[] = {{"wav48k_vs_chip", 48000, Pipeline::second_thread, true},
                        {"native_vs_chip", 49716, Pipeline::second_thread, true},
                        {"wav48k_chip_inline_vs_chip", 48000, Pipeline::second_thread, false},
                        {"native_chip_inline_vs_chip", 49716, Pipeline::second_thread, false},
                        {"wav48k_plain_vs_chip", 48000, Pipeline::plain, false},
                        {"native_plain_vs_chip", 49716, Pipeline::plain, false}};
  std::map<std::string, std::vector<double>> ratios, times;
  std::vector<double> chip_s;
  for (auto _ : state) {
    const double chip = seconds_of([&] {
      if (bench_support::chip_to_file(*log, wav, error) == 0) state.SkipWithError(error.c_str());
    });
    chip_s.push_back(chip);
    for (const Path& p : paths) {
      const double t = seconds_of([&] {
        made = bench_support::play_to_files(song, wav, p.rate_hz, p.pipeline, {}, p.chip_thread);
        if (!made.error.empty()) state.SkipWithError(made.error.c_str());
      });
      ratios[p.counter].push_back(t / chip);
      times[p.counter].push_back(t);
    }
  }
  const double best_chip_s = *std::min_element(chip_s.begin(), chip_s.end());
  for (const auto& [name, values] : ratios) {
    state.counters[name] = median(values);
    const auto& t = times[name];
    state.counters[name + "_best"] = *std::min_element(t.begin(), t.end()) / best_chip_s;
  }
  state.counters["chip_x_real_time"] =
      static_cast<double>(log->length_samples()) / log->native_rate_hz() / median(chip_s);
}

void BM_TitleSongAgainstChip(benchmark::State& state) {
  against_chip(state, false);
}
BENCHMARK(BM_TitleSongAgainstChip)->Unit(benchmark::kSecond)->Iterations(7);

void BM_DenseSongAgainstChip(benchmark::State& state) {
  against_chip(state, true);
}
BENCHMARK(BM_DenseSongAgainstChip)->Unit(benchmark::kSecond)->Iterations(7);

}  // namespace
