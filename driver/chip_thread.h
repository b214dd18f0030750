// The driver's chip, fed a block at a time: the driver gives it, in order, the register writes
// and sample counts it would have given the chip, and takes the finished blocks back in order.
// Started (headless runs), the chip renders on a thread of its own: it sees the same calls in
// the same order as on the driver's thread, so every sample is the same, and the driver's
// thread no longer waits for it. Not started (the window, whose sound runs just ahead of the
// modelled time, and the yardsticks of tests and benchmarks), each block is rendered when it is
// ended, on the caller's thread. Only quiet_channels() reads the chip's state from outside,
// after a collect(true); otherwise nothing waits for the chip to catch up but the hand-over of
// its samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "audio/block_queue.h"
#include "fm/chip.h"

namespace driver {

class ChipThread {
 public:
  static constexpr std::size_t kBlock = 512;      // samples a block holds at most
  static constexpr std::size_t kMaxQueued = 256;  // blocks given and not yet rendered
  static constexpr std::size_t kResume = 128;     // a full queue lets the driver go on here

  using Take = std::function<void(const std::int16_t* samples, std::size_t count)>;

  // With `start`, starts the thread (with the stop signals blocked); without it, or should the
  // system refuse one, every block is rendered when it is ended, on the caller's thread.
  explicit ChipThread(bool start = true);
  ~ChipThread();  // drops what is queued and joins
  ChipThread(const ChipThread&) = delete;
  ChipThread& operator=(const ChipThread&) = delete;

  // Into the current block: a register write, then `count` samples.
  void write(std::uint8_t reg, std::uint8_t value) { current_->steps.push_back({0, reg, value}); }
  void generate(std::size_t count) {
    current_->steps.push_back({static_cast<std::uint32_t>(count), 0, 0});
    current_->count += count;
  }
  // Ends the current block (at most kBlock samples) and gives it to the thread; when
  // kMaxQueued blocks wait to be rendered, waits until kResume do.
  void end_block();
  // Hands every finished block to `take`, in order; with `all`, waits for every block ended
  // so far. A block with no samples is not handed on.
  void collect(bool all, const Take& take);

  // The chip's quiet channels (fm::Chip::quiet_channels) after every block given so far. Call
  // it after collect(true), with no block given since: the thread then holds none.
  std::uint32_t quiet_channels();

  bool threaded() const { return thread_.joinable(); }

 private:
  struct Step {
    std::uint32_t samples;  // 0: a register write
    std::uint8_t reg;
    std::uint8_t value;
  };
  struct Block {
    std::vector<Step> steps;
    std::size_t count = 0;
    std::int16_t samples[kBlock];
  };

  void run();
  void render(Block& block);
  std::unique_ptr<Block> fresh_block();

  fm::Chip chip_;  // the thread's alone once it runs (quiet_channels reads it when idle)
  std::unique_ptr<Block> current_;
  audio::BlockQueue<Block> queue_{kMaxQueued, kResume, audio::BlockQueue<Block>::Back::finished};
  std::thread thread_;  // last: it starts once everything above is in place
};

}  // namespace driver
