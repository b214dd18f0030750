// Ending a run from outside. Closing the window, Ctrl+C (SIGINT), SIGTERM or SIGHUP types
// Escape, so the program can end through its own path; if it has not ended kGrace of wall time
// later, the run is stopped (the PC is switched off) without a message, and the session
// completes what it wrote so far. The run's status is then 0 after a window close and 128 + N
// after signal N (130 for Ctrl+C), whatever the program did. A second signal ends the process at
// once, after restoring the terminal: the temporary output files are removed and the targets
// stay as they were. The signals are watched until the ender goes, while the files are completed
// too (a pipe whose reader does not read can hold that up): a first signal then sets the status,
// a second ends the process.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace host {

class RunEnder {
 public:
  static constexpr std::chrono::milliseconds kGrace{500};
  // After the stop request: how long the machine may take to reach its next call into the model
  // before the process is ended without it.
  static constexpr std::chrono::milliseconds kSwitchOffWait{2000};

  struct Actions {
    std::function<void()> type_escape;         // Escape pressed and released
    std::function<void(int status)> stop_run;  // end the run at the next model call
    std::function<void()> restore_terminal;
  };

  // Takes SIGINT, SIGTERM and SIGHUP for this thread and every thread started after it; build
  // it before any other thread. While it lives, a library's call of exit() (Xlib's fatal error
  // handlers, when the display server ends the window) restores the terminal, removes the
  // temporary output files and ends the process with status 2.
  explicit RunEnder(Actions actions);
  ~RunEnder();  // gives the signals back
  RunEnder(const RunEnder&) = delete;
  RunEnder& operator=(const RunEnder&) = delete;

  // The window was closed.
  void close_requested();
  // The run has ended: nothing more to stop. Once it returns, no action runs any more; the
  // signals are still watched.
  void run_ended();
  // The status to end the process with after a run that ended with `run_status`: that of the
  // end begun from outside, if one was.
  int exit_status(int run_status);
  // Whether an end was begun from outside (the window closed, a stop signal).
  bool end_begun();

  // What a library's exit() during the run does (see the constructor); for the handler.
  void on_exit_during_run();

 private:
  using Clock = std::chrono::steady_clock;
  void watch();
  int wait_for_signal(std::optional<Clock::duration> timeout);
  void begin_end(int status, bool by_signal);
  void stop_watching();
  void on_signal(int signo);
  void wake_watcher();

  Actions actions_;
  sigset_t signals_{};
  sigset_t old_mask_{};
  int signal_fd_ = -1;  // the three signals, read by the watcher
  int wake_fd_ = -1;    // an eventfd: run_ended wakes the watcher at once
  std::mutex mutex_;
  std::mutex acting_;  // held while an action runs
  bool done_ = false;
  bool closing_ = false;  // the watcher ends
  bool signalled_ = false;
  std::optional<int> status_;                 // of the end begun from outside
  std::optional<Clock::time_point> stop_at_;  // when to stop the run
  std::optional<Clock::time_point> exit_at_;  // when to give up on the machine itself
  // A plain POSIX thread: std::thread's start state is freed by the new thread itself, and that
  // first free there sets up a malloc arena of its own (64 MiB mapped and unmapped) just as the
  // process is about to end; the watcher allocates nothing.
  pthread_t watcher_{};
  bool watching_ = false;
};

}  // namespace host
