/*
 * Runs a program to its end without a window and turns the result into an exit status. The ender
 * comes first, so that its signal mask is inherited by threads started later; capture and session
 * follow, and only then can the ender's actions reach the machine.
 */
#include "host/headless/runner.h"

#include <atomic>
#include <cstdio>

#include "host/native/ender.h"
#include "shell/status.h"
#include "shell/stop_signals.h"

namespace host::headless {

int run(const Options& options, const Program& program, const MakeCapture& make_capture) {
  // Atomic because the ender's watcher thread reads it. While it is null, both actions do nothing.
  std::atomic<Session*> session_ptr{nullptr};
  RunEnder ender({[&] {
                    if (Session* s = session_ptr) {
                      for (auto k : make_bytes(scan::kEscape)) s->machine().key_byte(k);
                      for (auto k : break_bytes(scan::kEscape)) s->machine().key_byte(k);
                    }
                  },
                  [&](int status) {
                    if (Session* s = session_ptr) {
                      s->machine().request_stop(status, "");
                    }
                  },
                  [] {}});
  std::unique_ptr<Capture> capture;
  if (make_capture) {
    std::string error;
    capture = make_capture(error);
    if (!capture) {
      std::fprintf(stderr, "walkdemo: %s\n", error.c_str());
      return shell::kUnusable;
    }
  }
  Session session(options, false, capture.get());
  if (!session.error().empty()) {
    std::fprintf(stderr, "walkdemo: %s\n", session.error().c_str());
    // A stop signal that ended a wait (a FIFO's reader or writer) is the reason.
    const int signo = shell::stop_signal();
    return signo ? shell::signal_status(signo) : session.error_status();
  }
  session_ptr = &session;
  const pc::RunResult result = session.run(program);
  ender.run_ended();
  // finish runs before exit_status is entered, so a signal that arrives while the files are
  // completed still decides the status.
  return ender.exit_status(session.finish(result));
}

}  // namespace host::headless
