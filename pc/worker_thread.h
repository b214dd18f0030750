#pragma once
// A host thread beside the machine's (the chip's renderer, the WAV writer). It starts with the
// stop signals (shell::kStopSignals) blocked, so they keep going to the thread that handles
// them; a thread inherits the mask it is created with.

#include <pthread.h>
#include <signal.h>

#include <system_error>
#include <thread>
#include <utility>

#include "shell/stop_signals.h"

namespace pc {

// `body` on a new thread, or a thread that is not joinable when none can be made.
template <typename Body>
std::thread start_worker_thread(Body&& body) {
  const sigset_t stop_signals = shell::stop_signal_set();
  sigset_t old_mask;
  pthread_sigmask(SIG_BLOCK, &stop_signals, &old_mask);
  std::thread thread;
  try {
    thread = std::thread(std::forward<Body>(body));
  } catch (const std::system_error&) {
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  return thread;
}

}  // namespace pc
