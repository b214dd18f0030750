// The title song's register log, as the sound driver writes it while the player plays the song
// once: every write at its native sample.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/driver.h"
#include "fm/vgm.h"
#include "host/player.h"
#include "pc/machine.h"

namespace bench_support {

class LogCapture final : public driver::Output {
 public:
  void chip_samples(const std::int16_t*, std::size_t count) override { samples += count; }
  void chip_write(std::uint64_t at, std::uint8_t reg, std::uint8_t value) override {
    log.writes.push_back({static_cast<std::uint32_t>(at), reg, value});
  }
  fm::VgmLog log;
  std::uint64_t samples = 0;
};

// Empty when the song or the bank cannot be used.
inline fm::VgmLog title_song_log() {
  pc::MachineConfig config;
  config.drive_c = WALKDEMO_DATA_DIR;
  config.console_to_stdout = false;
  pc::Machine machine(config);
  LogCapture capture;
  auto sound = driver::install(machine, {.output = &capture});
  host::player::Outcome outcome;
  host::player::Progress progress(machine, false, 1);
  host::player::Plan plan;
  plan.song = "TITLE.ROL";
  plan.bank = "STANDARD.BNK";
  plan.to_device = false;
  machine.run([&] { host::player::play(plan, progress, outcome); });
  sound->flush();
  sound.reset();
  if (outcome.plays != 1) return {};
  capture.log.end_sample = capture.samples;
  return capture.log;
}

}  // namespace bench_support
