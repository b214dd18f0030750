// SIGINT, SIGTERM and SIGHUP during a run. The first asks the run to end as Ctrl+C does: the
// program notices stop_signal(), completes what it has written so far and ends with
// signal_status(). A second ends the process at once: every temporary output file is removed
// (targets untouched) and the process dies of the signal.
#pragma once

#include <signal.h>

namespace shell {

// The stop signals, the one set every program and thread uses.
inline constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// kStopSignals as a signal set (for masks, sigtimedwait and signalfd).
inline sigset_t stop_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signo : kStopSignals) sigaddset(&set, signo);
  return set;
}

// Installs the handlers (for single-threaded programs; a program with a signal-watching thread
// calls on_second_signal() itself instead).
void catch_stop_signals();
// The first stop signal caught, or 0.
int stop_signal();
// Records `signo` as the first stop signal if none was yet (for programs that watch signals
// themselves).
void note_stop_signal(int signo);
// Removes every temporary output file and dies of `signo`. Async-signal-safe.
[[noreturn]] void on_second_signal(int signo);
// Removes every temporary output file still open. Async-signal-safe.
void remove_temporary_outputs();

namespace detail {
// The registry of temporary output files (OutputFile's), read by the signal path.
int register_temporary(const char* path);
void unregister_temporary(int slot);
}  // namespace detail

}  // namespace shell
