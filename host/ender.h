// Ending a run from outside: closing the window or Ctrl+C in the terminal types Escape, so the
// program ends through its own path; if it has not ended 3 s later the run is stopped. A second
// Ctrl+C (or SIGTERM, SIGHUP) ends the process at once, after restoring the terminal.
#pragma once

#include <signal.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace host {

class RunEnder {
 public:
  static constexpr std::chrono::milliseconds kGrace{3000};
  static constexpr int kInterruptedStatus = 130;  // as a shell reports a Ctrl+C

  struct Actions {
    std::function<void()> type_escape;         // Escape pressed and released
    std::function<void(int status)> stop_run;  // end the run at the next model call
    std::function<void()> restore_terminal;
  };

  // Takes SIGINT, SIGTERM and SIGHUP for this thread and every thread started after it; build
  // it before any other thread.
  explicit RunEnder(Actions actions);
  ~RunEnder();  // gives the signals back
  RunEnder(const RunEnder&) = delete;
  RunEnder& operator=(const RunEnder&) = delete;

  // The window was closed.
  void close_requested();
  // The run has ended: nothing more to stop. Once it returns, no action runs any more.
  void run_ended();

 private:
  using Clock = std::chrono::steady_clock;
  void watch();
  void begin_end(int status);
  void on_signal(int signo);

  Actions actions_;
  sigset_t signals_{};
  sigset_t old_mask_{};
  std::mutex mutex_;
  bool done_ = false;
  bool interrupted_ = false;
  int status_ = 0;
  std::optional<Clock::time_point> stop_at_;  // when to stop the run
  std::optional<Clock::time_point> exit_at_;  // when to give up on the machine itself
  std::thread watcher_;
};

}  // namespace host
