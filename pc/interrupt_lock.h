// The interrupt lock: a recursive mutex that knows which thread holds it and how deeply. Held
// while the program has interrupts off, by every call into the model while it changes the
// machine, and by a host thread that must see the machine's state as one. Taken with
// std::lock_guard.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

namespace pc {

class InterruptLock {
 public:
  void lock() {
    mutex_.lock();
    if (depth_++ == 0) holder_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  }
  void unlock() {
    if (--depth_ == 0) holder_.store(std::thread::id{}, std::memory_order_relaxed);
    mutex_.unlock();
  }
  bool held_by_me() const {
    return holder_.load(std::memory_order_relaxed) == std::this_thread::get_id();
  }
  // Drops every level the calling thread holds; returns how many (0 when it holds none).
  int release_all() {
    if (!held_by_me()) return 0;
    const int levels = depth_;
    for (int i = 0; i < levels; ++i) unlock();
    return levels;
  }
  void reacquire(int levels) {
    for (int i = 0; i < levels; ++i) lock();
  }

 private:
  std::recursive_mutex mutex_;
  std::atomic<std::thread::id> holder_{};
  int depth_ = 0;  // levels held by holder_
};

}  // namespace pc
