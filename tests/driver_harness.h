// A modelled PC with the sound driver installed and a recording output: calls go to the driver
// through interrupt 65h with their argument words in the machine's memory, as the program makes
// them, and every register write comes back with the sample it precedes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "driver/driver.h"
#include "driver/song_time.h"
#include "fm/chip.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace driver_test {

using driver::Function;

// A function's number, as SI carries it (and as the music library's calls take it).
constexpr int number(Function fn) {
  return static_cast<int>(fn);
}

using driver::kUnitsPerBeat;  // samples * bpm per beat

struct Write {
  std::uint64_t sample = 0;
  std::uint8_t reg = 0;
  std::uint8_t value = 0;
  bool operator==(const Write&) const = default;
};

class Recorder : public driver::Output {
 public:
  void chip_samples(const std::int16_t* native, std::size_t count) override {
    if (keep_audio) audio.insert(audio.end(), native, native + count);
    samples += count;
  }
  void chip_write(std::uint64_t sample_index, std::uint8_t reg, std::uint8_t value) override {
    writes.push_back({sample_index, reg, value});
  }
  // The writes of register `reg` at or after sample `from`.
  std::vector<Write> of(std::uint8_t reg, std::uint64_t from = 0) const {
    std::vector<Write> r;
    for (const Write& w : writes) {
      if (w.reg == reg && w.sample >= from) r.push_back(w);
    }
    return r;
  }
  bool keep_audio = false;
  std::vector<std::int16_t> audio;
  std::vector<Write> writes;
  std::uint64_t samples = 0;
};

inline std::int64_t ceil_div(std::int64_t a, std::int64_t b) {
  return (a + b - 1) / b;
}

// The counts per beat for a ticks-per-beat value, as the song's player computes it.
inline std::int64_t counts_per_beat(std::int64_t tpb) {
  std::int64_t c = tpb;
  while (c < 60) c *= 2;
  return c;
}

inline pc::MachineConfig headless_config() {
  pc::MachineConfig c;
  c.drive_c = std::filesystem::temp_directory_path();
  c.console_to_stdout = false;
  return c;
}

class Rig {
 public:
  explicit Rig(bool with_driver = true, pc::MachineConfig config = headless_config(),
               driver::Output* output = nullptr)
      : machine(std::move(config)) {
    if (with_driver) sound = driver::install(machine, {.output = output ? output : &out});
  }

  // Runs `body` as the machine's program; it must return normally.
  void run(const std::function<void()>& body) {
    const pc::RunResult r = machine.run([&] {
      args_ = pc::farmalloc(16);
      body();
    });
    ASSERT_EQ(r.how, pc::RunResult::How::returned) << r.message;
  }

  // Driver function `fn` with its argument words, through interrupt 65h; returns AX.
  int call(Function fn, std::initializer_list<int> words = {}) {
    return call_number(number(fn), words);
  }
  // The same with any number in SI, also one that names no function.
  int call_number(int si, std::initializer_list<int> words = {}) {
    std::uint16_t off = args_.off();
    for (int w : words) {
      machine.write16(pc::linear_address(args_.seg(), off), static_cast<std::uint16_t>(w));
      off = static_cast<std::uint16_t>(off + 2);
    }
    return call_number_at(si, args_.seg(), args_.off());
  }
  // Function `fn` with its argument block at es:bx.
  int call_at(Function fn, std::uint16_t es, std::uint16_t bx) {
    return call_number_at(number(fn), es, bx);
  }
  int call_number_at(int si, std::uint16_t es, std::uint16_t bx) {
    pc::Regs r;
    r.si = static_cast<std::uint16_t>(si);
    r.es = es;
    r.bx = bx;
    machine.interrupt(driver::kInterrupt, r);
    return static_cast<std::int16_t>(r.ax);
  }

  // Lets modelled time pass until at least sample `n` (counted from install) is rendered.
  void run_to_sample(std::uint64_t n) {
    const std::uint64_t at_ns = (n * 1'000'000'000ull + fm::Chip::kRateHz - 1) / fm::Chip::kRateHz;
    if (machine.now_ns() < at_ns) machine.advance(at_ns - machine.now_ns());
  }
  std::uint64_t rendered() const { return sound->samples_rendered(); }

  // The running count at data:06C2h.
  std::uint32_t count() const {
    return machine.read32(pc::linear_address(sound->data_segment(), 0x06C2));
  }

  pc::Machine machine;
  Recorder out;
  std::unique_ptr<driver::SoundDriver> sound;

 private:
  pc::far_ptr<void> args_;
};

}  // namespace driver_test
