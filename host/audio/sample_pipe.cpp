/*
 * Gathers pushes into a block and sends full blocks through a queue to one thread, which replays
 * them piece by piece into the sink. Emptied blocks come back as spares, so their storage is
 * reused. Ending the pipe joins the thread, and from then on push calls the sink itself.
 */
#include "host/audio/sample_pipe.h"

#include <utility>

#include "pc/worker_thread.h"

namespace host::audio {

namespace {

template <typename Block>
std::unique_ptr<Block> fresh(std::unique_ptr<Block> spare, std::size_t reserve) {
  if (spare) return spare;
  auto block = std::make_unique<Block>();
  block->samples.reserve(reserve);
  return block;
}

}  // namespace

SamplePipe::SamplePipe(Sink sink) : sink_(std::move(sink)) {
  filling_ = fresh<Block>(nullptr, kBlockSamples);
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
  filling_->samples.insert(filling_->samples.end(), samples, samples + count);
  filling_->pieces.push_back(count);
  // A push is never split: 16000 samples held plus 1000 more go over as one block of 17000.
  if (filling_->samples.size() >= kBlockSamples) hand_over();
}

void SamplePipe::hand_over() {
  queue_.push(std::move(filling_));
  filling_ = fresh<Block>(queue_.spare(), kBlockSamples);
}

void SamplePipe::run() {
  while (auto block = queue_.pop()) {
    const std::int16_t* at = block->samples.data();
    for (const std::size_t count : block->pieces) {
      if (dropping_.load()) break;
      sink_(at, count);
      at += count;
    }
    block->samples.clear();
    block->pieces.clear();
    queue_.done(std::move(block));
  }
}

std::size_t SamplePipe::queued_blocks() {
  return queue_.queued();
}

void SamplePipe::close() {
  end(false);
}

void SamplePipe::drop() {
  end(true);
}

void SamplePipe::end(bool dropping) {
  // The thread has ended or never started, so close, drop and the destructor may follow one
  // another.
  if (!thread_.joinable()) return;
  if (!dropping && !filling_->samples.empty()) hand_over();
  filling_ = fresh<Block>(nullptr, 0);
  // Set before the queue closes, so the thread leaves its current block after the piece in hand
  // and the join does not wait for the rest.
  if (dropping) dropping_.store(true);
  queue_.close(dropping);
  thread_.join();
}

}  // namespace host::audio
