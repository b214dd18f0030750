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
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  work_.notify_one();
  thread_.join();
}

std::unique_ptr<ChipThread::Block> ChipThread::fresh_block() {
  if (spare_.empty()) {
    auto block = std::make_unique<Block>();
    block->steps.reserve(64);
    return block;
  }
  auto block = std::move(spare_.back());
  spare_.pop_back();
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
      chip_.generate(out, step.samples);
      out += step.samples;
    }
  }
}

void ChipThread::end_block() {
  auto block = std::exchange(current_, nullptr);
  if (!thread_.joinable()) {
    render(*block);
    done_.push_back(std::move(block));  // only this thread runs: no lock needed
    current_ = fresh_block();
    return;
  }
  bool wake = false;
  {
    std::unique_lock lock(mutex_);
    given_.push_back(std::move(block));
    wake = thread_waits_;
    if (given_.size() >= kMaxQueued) {
      if (wake) work_.notify_one();
      wake = false;
      driver_waits_ = true;
      wake_driver_at_ = kResume;
      room_.wait(lock, [this] { return given_.size() <= kResume; });
      driver_waits_ = false;
    }
  }
  if (wake) work_.notify_one();
  current_ = fresh_block();
}

void ChipThread::collect(bool all, const Take& take) {
  std::deque<std::unique_ptr<Block>> finished;
  if (!thread_.joinable()) {
    finished.swap(done_);
  } else {
    std::unique_lock lock(mutex_);
    if (all) {
      driver_waits_ = true;
      wake_driver_at_ = 0;
      room_.wait(lock, [this] { return given_.empty() && !rendering_; });
      driver_waits_ = false;
    }
    finished.swap(done_);
  }
  for (auto& block : finished) {
    if (block->count > 0) take(block->samples, block->count);
    spare_.push_back(std::move(block));
  }
}

std::uint32_t ChipThread::quiet_channels() {
  std::lock_guard lock(mutex_);  // the thread rendered the last block under it
  return chip_.quiet_channels();
}

void ChipThread::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (given_.empty()) {
      if (stop_) return;
      thread_waits_ = true;
      work_.wait(lock, [this] { return stop_ || !given_.empty(); });
      thread_waits_ = false;
      continue;
    }
    if (stop_) return;
    auto block = std::move(given_.front());
    given_.pop_front();
    rendering_ = true;
    lock.unlock();
    render(*block);
    lock.lock();
    rendering_ = false;
    done_.push_back(std::move(block));
    if (driver_waits_ && given_.size() <= wake_driver_at_) room_.notify_one();
  }
}

}  // namespace driver
