#include "host/ender.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "host/shell/status.h"
#include "host/shell/stop_signals.h"

namespace host {

namespace {

constexpr std::chrono::milliseconds kPoll{20};

// The ender of the run in progress, for the exit() handler.
std::atomic<RunEnder*> g_current{nullptr};

void exit_handler() {
  if (RunEnder* ender = g_current.load()) ender->on_exit_during_run();
}

}  // namespace

RunEnder::RunEnder(Actions actions) : actions_(std::move(actions)) {
  sigemptyset(&signals_);
  sigaddset(&signals_, SIGINT);
  sigaddset(&signals_, SIGTERM);
  sigaddset(&signals_, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals_, &old_mask_);
  static const bool registered = std::atexit(exit_handler) == 0;
  (void)registered;
  g_current = this;
  watcher_ = std::thread([this] { watch(); });
}

RunEnder::~RunEnder() {
  run_ended();
  g_current = nullptr;
  // A signal that came after the run ended is dropped rather than acted on by default.
  timespec none{0, 0};
  while (sigtimedwait(&signals_, nullptr, &none) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
}

void RunEnder::close_requested() {
  begin_end(shell::kDone, false);
}

void RunEnder::run_ended() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  if (watcher_.joinable() && watcher_.get_id() != std::this_thread::get_id()) watcher_.join();
}

int RunEnder::exit_status(int run_status) {
  std::lock_guard lock(mutex_);
  return status_.value_or(run_status);
}

void RunEnder::on_exit_during_run() {
  // Another thread may be in the middle of the run: end here, before static destructors.
  actions_.restore_terminal();
  shell::remove_temporary_outputs();
  std::fflush(stdout);
  std::fputs("walkdemo: the window system ended the run\n", stderr);
  _exit(shell::kUnusable);
}

void RunEnder::begin_end(int status, bool by_signal) {
  {
    std::lock_guard lock(mutex_);
    if (done_) return;
    if (stop_at_) {
      if (by_signal) status_ = status;  // a signal during a window close: the signal's status
      return;
    }
    status_ = status;
    stop_at_ = Clock::now() + kGrace;
  }
  actions_.type_escape();
}

void RunEnder::on_signal(int signo) {
  bool again = false;
  {
    std::lock_guard lock(mutex_);
    again = signalled_;
    signalled_ = true;
  }
  if (again) {
    actions_.restore_terminal();
    std::fflush(stdout);
    shell::on_second_signal(signo);
  }
  shell::note_stop_signal(signo);
  begin_end(shell::signal_status(signo), true);
}

void RunEnder::watch() {
  const timespec poll_time{0, std::chrono::nanoseconds(kPoll).count()};
  for (;;) {
    const int signo = sigtimedwait(&signals_, nullptr, &poll_time);
    if (signo > 0) on_signal(signo);
    std::unique_lock lock(mutex_);
    if (done_) return;
    const auto now = Clock::now();
    if (stop_at_ && now >= *stop_at_ && !exit_at_) {
      exit_at_ = now + kSwitchOffWait;
      const int status = status_.value_or(shell::kDone);
      lock.unlock();
      actions_.stop_run(status);
    } else if (exit_at_ && now >= *exit_at_) {
      // The machine did not come back to a call into the model: end the process.
      const int status = status_.value_or(shell::kDone);
      lock.unlock();
      actions_.restore_terminal();
      shell::remove_temporary_outputs();
      std::fflush(stdout);
      std::fprintf(stderr, "walkdemo: the machine did not stop; ending\n");
      _exit(status);
    }
  }
}

}  // namespace host
