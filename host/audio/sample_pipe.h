// Native samples carried from the machine thread to a thread of their own, in blocks, so that
// the work done with them (resampling, converting, writing a file) runs beside the machine. Each
// block remembers the pieces it was handed in, and the sink gets every piece on its own, in
// order, exactly as it would have got it directly.
//
// The blocks go through the audio library's block queue: the producer waits only when
// kMaxBlocks blocks are waiting for the sink; the memory held stays bounded whatever the speed
// of the disk. The pipe's thread never receives the stop signals
// (SIGINT, SIGTERM, SIGHUP): they go to the threads that watch for them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "audio/block_queue.h"

namespace host::audio {

class SamplePipe {
 public:
  // Handed over at a time: about a third of a second of sound. A full queue holds about 21 s
  // of sound (2 MiB), some 70 ms of a render's work at 300 times real time, so a writer's
  // thread that the system holds back for a moment does not hold up the machine.
  static constexpr std::size_t kBlockSamples = 16384;
  static constexpr std::size_t kMaxBlocks = 64;

  // Called on the pipe's thread with each piece, in the order of push().
  using Sink = std::function<void(const std::int16_t* samples, std::size_t count)>;

  // Starts the thread. Should the system refuse one, the sink is called directly by push().
  explicit SamplePipe(Sink sink);
  ~SamplePipe();  // close()
  SamplePipe(const SamplePipe&) = delete;
  SamplePipe& operator=(const SamplePipe&) = delete;

  // Hands `count` samples on (a copy is kept). Call from one thread only.
  void push(const std::int16_t* samples, std::size_t count);
  // Hands on what is held and returns once the sink has had every piece and the thread has
  // ended. Later calls change nothing; later pushes go to the sink directly.
  void close();
  // As close(), but the pieces not yet given to the sink are dropped.
  void drop();

  bool threaded() const { return thread_.joinable(); }
  // Blocks waiting for the sink (not the one it is taking): for tests.
  std::size_t queued_blocks();

 private:
  struct Block {
    std::vector<std::int16_t> samples;
    std::vector<std::size_t> pieces;  // the lengths of the pushes, in order
  };

  void hand_over();
  void run();
  void end(bool dropping);

  Sink sink_;
  std::unique_ptr<Block> filling_;  // the producer's own
  ::audio::BlockQueue<Block> queue_{kMaxBlocks, kMaxBlocks - 1,
                                    ::audio::BlockQueue<Block>::Back::spare};
  std::atomic<bool> dropping_{false};  // read by the thread between pieces

  std::thread thread_;  // last: it starts once everything above is in place
};

}  // namespace host::audio
