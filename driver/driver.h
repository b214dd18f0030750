// The resident sound driver: a TSR of our own in the modelled PC, reached through interrupt 65h,
// that turns queued song events into register writes of its FM chip on its own sample clock.
//
// Use:
//   pc::Machine machine(config);
//   auto sound = driver::install(machine, {.output = &my_output});   // before Machine::run
//   machine.run(program);
//   sound->flush();                                                  // then finish the outputs
//
// The driver renders chip samples at the machine's time listeners: up to modelled time in a
// headless run, up to 50 ms ahead of it in an interactive one. Everything it does runs on the
// machine's thread, under the machine's interrupt lock; the Output is called there too. The
// chip is fed a block at a time (ChipThread): in a headless run its own work is done on a thread
// beside it (Options::chip_thread), otherwise on the machine's thread as each block ends.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "driver/functions.h"
#include "fm/chip.h"
#include "pc/machine.h"

namespace driver {

// The driver's signature: 19 bytes without terminator in front of its interrupt entry, at
// entry - 22, behind its version word. A program finds the driver by them.
inline constexpr std::array<std::uint8_t, 19> kSignature = {
    0x53, 0x4F, 0x55, 0x4E, 0x44, 0x2D, 0x44, 0x52, 0x49, 0x56,
    0x45, 0x52, 0x2D, 0x41, 0x44, 0x2D, 0x4C, 0x49, 0x42};

// Where the driver's sound goes. Both calls come from the machine's thread.
class Output {
 public:
  virtual ~Output() = default;
  // The chip's next `count` samples at its native rate, 49716 Hz, mono, in order.
  virtual void chip_samples(const std::int16_t* native, std::size_t count) = 0;
  // A register write, applied before native sample `sample_index` (counted from 0 at install).
  // Writes arrive in order and may run ahead of the samples handed over so far.
  virtual void chip_write(std::uint64_t /*sample_index*/, std::uint8_t /*reg*/,
                          std::uint8_t /*value*/) {}
};

struct Options {
  Output* output = nullptr;  // not owned; may be null (the chip still runs)
  // In a headless run the chip renders on a thread of its own, fed the driver's writes in
  // order; the Output still gets every call on the machine's thread, the samples in the same
  // blocks, only later (after the writes that follow them). The same samples either way; tests
  // and benchmarks switch it off to compare.
  bool chip_thread = true;
};

class Core;

// The installed driver. Destroy it only when no program runs on the machine (before or after
// Machine::run). Destroying it hands over what is rendered and disconnects the Output, without
// touching the machine; the machine keeps the routine registered at the entry, now silent.
class SoundDriver {
 public:
  static constexpr std::uint64_t kLeadNs = 50'000'000;  // interactive: rendered ahead of time

  explicit SoundDriver(std::shared_ptr<Core> core);
  ~SoundDriver();
  SoundDriver(const SoundDriver&) = delete;
  SoundDriver& operator=(const SoundDriver&) = delete;

  // Renders up to the machine's time and hands every pending sample to the Output. Call after
  // Machine::run has returned, before finishing the outputs (on the thread that ran it).
  void flush();

  // Whether every channel of the chip is quiet (fm::Chip::quiet_channels): its output is 0
  // until the next register write. Renders up to the machine's time and hands every sample
  // over first, waiting for the chip's thread. Call from the machine's program.
  bool chip_silent();

  // Native samples rendered since install: the index of the next sample the chip will produce.
  std::uint64_t samples_rendered() const;

  // Where the resident image lies: the program block (its segment prefix), the environment
  // block, the data segment and the interrupt entry's offset in the program segment.
  std::uint16_t program_segment() const;
  std::uint16_t environment_segment() const;
  std::uint16_t data_segment() const;
  std::uint16_t entry_offset() const;

 private:
  std::shared_ptr<Core> core_;
};

// Puts the resident image into the machine's DOS arena, hooks vector 65h and starts listening
// to the machine's time. Returns null when the arena has no room for the two blocks.
std::unique_ptr<SoundDriver> install(pc::Machine& machine, Options options);

}  // namespace driver
