// The latest scanned-out frame, handed from the machine's thread to the front end's thread
// (the window's main thread, the page's thread).
#pragma once

#include <mutex>
#include <utility>

#include "pc/machine.h"

namespace host {

class FrameMailbox {
 public:
  void put(const pc::Frame& frame) {
    std::lock_guard lock(mutex_);
    latest_ = frame;
    fresh_ = true;
  }
  // Swaps a frame newer than the last one taken into `out`.
  bool take(pc::Frame& out) {
    std::lock_guard lock(mutex_);
    if (!fresh_) return false;
    std::swap(out, latest_);
    fresh_ = false;
    return true;
  }

 private:
  std::mutex mutex_;
  pc::Frame latest_;
  bool fresh_ = false;
};

}  // namespace host
