/*
 * Plays a song on a fresh machine with an in-memory output attached, which collects the chip
 * writes and counts the samples; the count then closes the log.
 */
#include "song_tools/song_log.h"

#include <cstddef>
#include <cstdint>

#include "driver/driver.h"
#include "host/player/player.h"
#include "pc/machine.h"

namespace song_log {

namespace {

class LogCapture final : public driver::Output {
 public:
  void chip_samples(const std::int16_t*, std::size_t count) override { samples += count; }
  void chip_write(std::uint64_t at, std::uint8_t reg, std::uint8_t value) override {
    log.writes.push_back({static_cast<std::uint32_t>(at), reg, value});
  }
  fm::VgmLog log;
  std::uint64_t samples = 0;
};

}  // namespace

std::optional<fm::VgmLog> register_log(const std::filesystem::path& folder, const std::string& song,
                                       const std::string& bank) {
  pc::MachineConfig config;
  config.drive_c = folder;
  config.console_to_stdout = false;
  pc::Machine machine(config);
  // Declared before the sound, which is given its address, so it is destroyed later.
  LogCapture capture;
  auto sound = driver::install(machine, {.output = &capture});
  host::player::Outcome outcome;
  host::player::Progress progress(machine, false, 1);
  host::player::Plan plan;
  plan.song = song;
  plan.bank = bank;
  plan.to_device = false;
  machine.run([&] { host::player::play(plan, progress, outcome); });
  sound->flush();
  sound.reset();
  // Any count but one, zero included, gives no log.
  if (outcome.plays != 1) return std::nullopt;
  // Read after the flush and reset, so samples handed over there count too; time after the last
  // write stays in the length.
  capture.log.end_sample = capture.samples;
  return capture.log;
}

}  // namespace song_log
