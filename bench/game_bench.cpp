// A pass of the main loop (one movement step with its full redraw of the map window), timed on
// the host with the machine at speed max, so that what is measured is the program's own work
// and the calls into the model, not the modelled bus.
#include <benchmark/benchmark.h>

#include "game/game.h"
#include "pc/machine.h"
#include "screen/clib256.h"

namespace {

void BM_MainLoopPass(benchmark::State& state) {
  game::reset_program();
  pc::MachineConfig cfg;
  cfg.drive_c = WALKDEMO_DATA_DIR;
  cfg.speed = 0;  // max
  cfg.console_to_stdout = false;
  pc::Machine m(cfg);
  std::uint64_t modelled_ns = 0;
  const auto r = m.run([&] {
    // Start-up as main does it, without the key wait.
    game::GF = pc::far_ptr<unsigned char>(pc::farmalloc(game::FONT_COUNT << 8));
    screen::setNewKBDInt();
    screen::set_video_mode(0x13);
    game::read_font("SAMPLE.PAT");
    game::load_board("MAP01.MAP");
    game::init_screen();
    const std::uint64_t t0 = m.now_ns();
    for (auto _ : state) game::player();
    modelled_ns = m.now_ns() - t0;
    screen::setOldKBDInt();
  });
  if (r.how != pc::RunResult::How::returned) state.SkipWithError(r.message.c_str());
  state.counters["modelled_us_per_pass"] = benchmark::Counter(
      static_cast<double>(modelled_ns) / 1e3 / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_MainLoopPass)->Unit(benchmark::kMicrosecond);

}  // namespace
