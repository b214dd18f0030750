/*
 * Replays recorded register writes and sample counts on the chip, a block at a time. Blocks
 * circulate: fresh_block() supplies one, end_block() renders or queues it, collect() passes its
 * samples on.
 */
#include "driver/chip_thread.h"

#include <utility>

#include "pc/worker_thread.h"

namespace driver {

ChipThread::ChipThread(bool start) {
  current_ = fresh_block();
  // Not joinable: end_block() renders.
  if (start) thread_ = pc::start_worker_thread([this] { run(); });
}

ChipThread::~ChipThread() {
  if (!thread_.joinable()) return;
  queue_.close(true);
  thread_.join();
}

std::unique_ptr<ChipThread::Block> ChipThread::fresh_block() {
  auto block = queue_.spare();
  if (!block) {
    block = std::make_unique<Block>();
    block->steps.reserve(64);
    return block;
  }
  // Clearing keeps the vector's capacity; old samples stay until render() overwrites them.
  block->steps.clear();
  block->count = 0;
  return block;
}

void ChipThread::render(Block& block) {
  std::int16_t* out = block.samples;
  for (const Step& step : block.steps) {
    if (step.samples == 0) {
      chip_.write(step.reg, step.value);
    } else {
      // Steps of 200 and 312 samples fill samples[0..199] and samples[200..511]; register writes
      // between them take no room.
      chip_.generate(out, step.samples);
      out += step.samples;
    }
  }
}

void ChipThread::end_block() {
  auto block = std::exchange(current_, nullptr);
  if (!thread_.joinable()) {
    render(*block);
    queue_.done(std::move(block));
  } else {
    queue_.push(std::move(block));
  }
  current_ = fresh_block();
}

void ChipThread::collect(bool all, const Take& take) {
  queue_.take_finished(all, [&take](const Block& block) {
    if (block.count > 0) take(block.samples, block.count);
  });
}

std::uint32_t ChipThread::quiet_channels() {
  return chip_.quiet_channels();
}

void ChipThread::run() {
  // Ends when pop() returns null, which the destructor relies on: it closes the queue before
  // joining.
  while (auto block = queue_.pop()) {
    render(*block);
    queue_.done(std::move(block));
  }
}

}  // namespace driver
