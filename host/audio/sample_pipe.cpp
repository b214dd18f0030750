/*
 * Moves samples from a producer to a sink on another thread through a bounded queue of blocks.
 * push() fills a block that belongs to the producer, so it takes the lock just to hand a full one
 * over. run() takes blocks in order, feeds the sink and returns the emptied blocks for reuse. One
 * condition variable serves both directions.
 */
#include "host/audio/sample_pipe.h"

#include <utility>

#include "pc/worker_thread.h"

namespace host::audio {

SamplePipe::SamplePipe(Sink sink) : sink_(std::move(sink)) {
  filling_.samples.reserve(kBlockSamples);
  thread_ =
      pc::start_worker_thread([this] { run(); });  // not joinable: push() calls the sink itself.
}

SamplePipe::~SamplePipe() {
  close();
}

void SamplePipe::push(const std::int16_t* samples, std::size_t count) {
  if (count == 0) return;
  if (!thread_.joinable()) {
    sink_(samples, count);
    return;
  }
  filling_.samples.insert(filling_.samples.end(), samples, samples + count);
  filling_.pieces.push_back(count);
  // A push is not split, so a block can exceed the limit: 16000 samples and then 1000 make one of
  // 17000.
  if (filling_.samples.size() >= kBlockSamples) hand_over();
}

void SamplePipe::hand_over() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return queued_.size() < kMaxBlocks; });
  queued_.push_back(std::move(filling_));
  if (!spare_.empty()) {
    filling_ = std::move(spare_.back());
    spare_.pop_back();
  } else {
    filling_ = Block{};
    filling_.samples.reserve(kBlockSamples);
  }
  changed_.notify_all();
}

void SamplePipe::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !queued_.empty() || closing_; });
    if (queued_.empty()) return;  // closing, and everything is done
    Block block = std::move(queued_.front());
    queued_.pop_front();
    changed_.notify_all();
    // The sink runs unlocked, so the producer can queue blocks meanwhile.
    lock.unlock();
    const std::int16_t* at = block.samples.data();
    for (const std::size_t count : block.pieces) {
      if (dropping_.load()) break;
      sink_(at, count);
      at += count;
    }
    lock.lock();
    // Clearing keeps the vectors' memory for the next use.
    block.samples.clear();
    block.pieces.clear();
    spare_.push_back(std::move(block));
  }
}

std::size_t SamplePipe::queued_blocks() {
  std::lock_guard lock(mutex_);
  return queued_.size();
}

void SamplePipe::close() {
  end(false);
}

void SamplePipe::drop() {
  end(true);
}

void SamplePipe::end(bool dropping) {
  if (!thread_.joinable()) return;
  // The last, partly filled block must be queued before closing_ is set, as the thread ends once
  // it finds the queue empty and closing_ true.
  if (!dropping && !filling_.samples.empty()) hand_over();
  filling_ = Block{};
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    if (dropping) {
      dropping_.store(true);
      queued_.clear();
    }
  }
  changed_.notify_all();
  thread_.join();
}

}  // namespace host::audio
