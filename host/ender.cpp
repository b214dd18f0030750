#include "host/ender.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>

namespace host {

namespace {
constexpr std::chrono::milliseconds kPoll{50};
}

RunEnder::RunEnder(Actions actions) : actions_(std::move(actions)) {
  sigemptyset(&signals_);
  sigaddset(&signals_, SIGINT);
  sigaddset(&signals_, SIGTERM);
  sigaddset(&signals_, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals_, &old_mask_);
  watcher_ = std::thread([this] { watch(); });
}

RunEnder::~RunEnder() {
  run_ended();
  // A signal that came after the run ended is dropped rather than acted on by default.
  timespec none{0, 0};
  while (sigtimedwait(&signals_, nullptr, &none) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
}

void RunEnder::close_requested() {
  begin_end(0);
}

void RunEnder::run_ended() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  if (watcher_.joinable() && watcher_.get_id() != std::this_thread::get_id()) watcher_.join();
}

void RunEnder::begin_end(int status) {
  {
    std::lock_guard lock(mutex_);
    if (done_ || stop_at_) return;
    status_ = status;
    stop_at_ = Clock::now() + kGrace;
  }
  actions_.type_escape();
}

void RunEnder::on_signal(int signo) {
  bool again = false;
  {
    std::lock_guard lock(mutex_);
    again = interrupted_ || signo != SIGINT;
    interrupted_ = true;
  }
  if (again) {
    actions_.restore_terminal();
    std::fflush(stdout);
    _exit(signo == SIGINT ? kInterruptedStatus : 128 + signo);
  }
  begin_end(kInterruptedStatus);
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
      exit_at_ = now + kGrace;
      const int status = status_;
      lock.unlock();
      actions_.stop_run(status);
    } else if (exit_at_ && now >= *exit_at_) {
      // The machine did not come back to a call into the model: end the process.
      const int status = status_;
      lock.unlock();
      actions_.restore_terminal();
      std::fflush(stdout);
      std::fprintf(stderr, "walkdemo: the machine did not stop; ending\n");
      _exit(status);
    }
  }
}

}  // namespace host
