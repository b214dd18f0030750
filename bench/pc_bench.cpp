// Host cost of the drawing primitives and of scan-out. Each benchmark runs inside a machine, as
// the program does, with the frame-buffer bandwidth model on (speed 1).
#include <benchmark/benchmark.h>

#include <array>
#include <functional>

#include "pc/machine.h"
#include "pc/pc.h"
#include "screen/clib256.h"

namespace {

void in_machine(benchmark::State& state, const std::function<void()>& body) {
  pc::MachineConfig cfg;
  cfg.console_to_stdout = false;
  pc::Machine m(cfg);
  const pc::RunResult r = m.run([&] {
    screen::set_video_mode(0x13);
    body();
  });
  if (r.how != pc::RunResult::How::returned) state.SkipWithError(r.message.c_str());
}

// One call into the model with nothing due (peekb), with the quiet calls (quiet:1) and down the
// full path with its lock (quiet:0).
void BM_call_into_the_model(benchmark::State& state) {
  pc::MachineConfig cfg;
  cfg.console_to_stdout = false;
  cfg.quiet_calls = state.range(0) != 0;
  pc::Machine m(cfg);
  const pc::RunResult r = m.run([&] {
    for (auto _ : state) benchmark::DoNotOptimize(pc::peekb(0x40, 0x6C));
  });
  if (r.how != pc::RunResult::How::returned) state.SkipWithError(r.message.c_str());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_call_into_the_model)->ArgName("quiet")->Arg(1)->Arg(0);

void BM_put_pixel(benchmark::State& state) {
  in_machine(state, [&] {
    int i = 0;
    for (auto _ : state) {
      screen::put_pixel(i % 320, (i / 320) % 200, 7);
      ++i;
    }
  });
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_put_pixel);

void BM_xor_put_pixel(benchmark::State& state) {
  in_machine(state, [&] {
    for (auto _ : state) screen::xor_put_pixel(100, 100, 0x55);
  });
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_xor_put_pixel);

void BM_draw_box_panel(benchmark::State& state) {
  in_machine(state, [&] {
    for (auto _ : state) screen::draw_box(60, 176, 319, 183, 14);
  });
}
BENCHMARK(BM_draw_box_panel);

void BM_box_fill_full_screen(benchmark::State& state) {
  in_machine(state, [&] {
    for (auto _ : state) screen::box_fill(0, 0, 319, 199, 3);
  });
  state.SetBytesProcessed(state.iterations() * 64000);
}
BENCHMARK(BM_box_fill_full_screen);

// One tile: 16 rows of 16 bytes from the program's own buffer into the frame buffer.
void BM_block_copy_16x16(benchmark::State& state) {
  std::array<std::uint8_t, 256> image{};
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i);
  in_machine(state, [&] {
    for (auto _ : state) {
      for (int row = 0; row < 16; ++row) {
        pc::_fmemcpy(pc::far_ptr<void>(0xA000, static_cast<std::uint16_t>((40 + row) * 320 + 64)),
                     image.data() + row * 16, 16);
      }
    }
  });
  state.SetBytesProcessed(state.iterations() * 256);
}
BENCHMARK(BM_block_copy_16x16);

void BM_scanout_copy(benchmark::State& state) {
  pc::MachineConfig cfg;
  cfg.console_to_stdout = false;
  pc::Machine m(cfg);
  m.run([] { screen::set_video_mode(0x13); });
  for (auto _ : state) {
    pc::Frame f = m.snapshot();
    benchmark::DoNotOptimize(f.pixels.data());
  }
  state.SetBytesProcessed(state.iterations() * (64000 + 768));
}
BENCHMARK(BM_scanout_copy);

// One modelled second of an idle program: 70 retraces handed to a sink, 18 ticks.
void BM_modelled_second_with_scanout(benchmark::State& state) {
  pc::MachineConfig cfg;
  cfg.console_to_stdout = false;
  pc::Machine m(cfg);
  std::size_t frames = 0;
  m.set_scanout([&](const pc::Frame& f) { frames += f.pixels.size() > 0; });
  m.run([] { screen::set_video_mode(0x13); });
  for (auto _ : state) m.advance(1'000'000'000);
  state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(BM_modelled_second_with_scanout)->Unit(benchmark::kMillisecond);

}  // namespace
