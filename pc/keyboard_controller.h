// The keyboard controller: scan-code bytes queued by any thread, latched one at a time at port
// 60h, and the host's key source polled when the program waits for a key.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "pc/port_bus.h"

namespace pc {

class KeyboardController final : public PortDevice {
 public:
  void key_byte(std::uint8_t scan) {  // any thread
    std::lock_guard g(mutex_);
    queue_.push_back(scan);
    waiting_.store(true, std::memory_order_release);
  }
  // A byte waits to be latched (an atomic: read without the lock).
  bool byte_waiting() const { return waiting_.load(std::memory_order_acquire); }
  // Latches the next queued byte at port 60h; false when none waits.
  bool latch_next() {
    if (!waiting_.load(std::memory_order_acquire)) return false;
    std::lock_guard g(mutex_);
    bool latched = false;
    if (!queue_.empty()) {
      data_ = queue_.front();
      queue_.pop_front();
      latched = true;
    }
    waiting_.store(!queue_.empty(), std::memory_order_release);
    return latched;
  }

  void set_key_source(std::function<void()> poll) { source_ = std::move(poll); }
  void poll_key_source() {
    if (source_) source_();
  }

  std::uint8_t in(int) override { return data_; }
  void out(int, std::uint8_t) override {}

 private:
  std::uint8_t data_ = 0;  // port 60h
  std::mutex mutex_;
  std::deque<std::uint8_t> queue_;
  std::atomic<bool> waiting_{false};
  std::function<void()> source_;
};

}  // namespace pc
