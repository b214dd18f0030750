// A bounded queue of blocks from one producer thread to one consumer thread, the blocks
// recycled rather than made anew. The producer takes a spare block, fills it and pushes it;
// a push that leaves `most` blocks queued waits until no more than `resume` are, so the memory
// held stays bounded whatever the consumer's speed. The consumer pops a block, uses it and says
// it is done with it: the block goes back to the spares, or (Back::finished) to the producer,
// which takes the finished blocks back in order and so recycles them.
//
// Each side wakes the other only when it waits.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace audio {

template <typename Block>
class BlockQueue {
 public:
  enum class Back { spare, finished };

  BlockQueue(std::size_t most, std::size_t resume, Back back)
      : most_(most), resume_(resume), back_(back) {}
  BlockQueue(const BlockQueue&) = delete;
  BlockQueue& operator=(const BlockQueue&) = delete;

  // The producer's side.

  // A block used before, or null when there is none: the producer then makes one.
  std::unique_ptr<Block> spare() {
    std::lock_guard lock(mutex_);
    if (spare_.empty()) return nullptr;
    auto block = std::move(spare_.back());
    spare_.pop_back();
    return block;
  }

  // Queues `block` for the consumer; when that makes `most` queued, waits until `resume` are.
  void push(std::unique_ptr<Block> block) {
    bool wake = false;
    {
      std::unique_lock lock(mutex_);
      queued_.push_back(std::move(block));
      wake = consumer_waits_;
      if (queued_.size() >= most_) {
        if (wake) work_.notify_one();
        wake = false;
        wait_producer(lock, resume_, false);
      }
    }
    if (wake) work_.notify_one();
  }

  // Back::finished: calls `each` with every block the consumer has finished, in order, then
  // makes it a spare; with `all`, first waits until the consumer has finished every block
  // pushed so far.
  template <typename Each>
  void take_finished(bool all, Each&& each) {
    std::deque<std::unique_ptr<Block>> finished;
    {
      std::unique_lock lock(mutex_);
      if (all) wait_producer(lock, 0, true);
      finished.swap(finished_);
    }
    if (finished.empty()) return;
    for (auto& block : finished) each(*block);
    std::lock_guard lock(mutex_);
    for (auto& block : finished) spare_.push_back(std::move(block));
  }

  // The end: pop() gives what is queued, then null. `dropping`: it gives null at once, and
  // the blocks queued become spares.
  void close(bool dropping) {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
      if (dropping) {
        for (auto& block : queued_) spare_.push_back(std::move(block));
        queued_.clear();
      }
    }
    work_.notify_one();
  }

  // Blocks waiting for the consumer (not the one it holds).
  std::size_t queued() {
    std::lock_guard lock(mutex_);
    return queued_.size();
  }

  // The consumer's side.

  // The next block, waiting for one; null once the queue is closed and empty.
  std::unique_ptr<Block> pop() {
    std::unique_lock lock(mutex_);
    while (queued_.empty() && !closing_) {
      consumer_waits_ = true;
      work_.wait(lock);
      consumer_waits_ = false;
    }
    if (queued_.empty()) return nullptr;
    auto block = std::move(queued_.front());
    queued_.pop_front();
    busy_ = true;
    if (producer_may_go()) room_.notify_one();
    return block;
  }

  // The consumer is done with the block pop() gave.
  void done(std::unique_ptr<Block> block) {
    std::lock_guard lock(mutex_);
    busy_ = false;
    if (back_ == Back::finished) {
      finished_.push_back(std::move(block));
    } else {
      spare_.push_back(std::move(block));
    }
    if (producer_may_go()) room_.notify_one();
  }

 private:
  // Under mutex_: the producer waits until no more than `at` blocks are queued (and, `idle`,
  // the consumer holds none).
  void wait_producer(std::unique_lock<std::mutex>& lock, std::size_t at, bool idle) {
    producer_waits_ = true;
    wake_producer_at_ = at;
    wake_producer_idle_ = idle;
    room_.wait(lock, [&] { return queued_.size() <= at && !(idle && busy_); });
    producer_waits_ = false;
  }
  bool producer_may_go() const {
    return producer_waits_ && queued_.size() <= wake_producer_at_ &&
           !(wake_producer_idle_ && busy_);
  }

  const std::size_t most_;
  const std::size_t resume_;
  const Back back_;

  std::mutex mutex_;
  std::condition_variable work_;  // the consumer waits for a block or the end
  std::condition_variable room_;  // the producer waits for room or the consumer's finish
  std::deque<std::unique_ptr<Block>> queued_;
  std::deque<std::unique_ptr<Block>> finished_;  // Back::finished
  std::vector<std::unique_ptr<Block>> spare_;
  bool busy_ = false;  // the consumer holds a block
  bool closing_ = false;
  bool consumer_waits_ = false;
  bool producer_waits_ = false;
  std::size_t wake_producer_at_ = 0;
  bool wake_producer_idle_ = false;
};

}  // namespace audio
