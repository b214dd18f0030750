#include "host/native/ender.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "shell/status.h"
#include "shell/stop_signals.h"

namespace host {

namespace {

// The ender of the run in progress, for the exit() handler.
std::atomic<RunEnder*> g_current{nullptr};

void exit_handler() {
  if (RunEnder* ender = g_current.load()) ender->on_exit_during_run();
}

}  // namespace

RunEnder::RunEnder(Actions actions) : actions_(std::move(actions)) {
  signals_ = shell::stop_signal_set();
  pthread_sigmask(SIG_BLOCK, &signals_, &old_mask_);
  static const bool registered = std::atexit(exit_handler) == 0;
  (void)registered;
  g_current = this;
  // The watcher waits for a signal, a wake-up or the next deadline, whichever comes first; a
  // descriptor that cannot be made leaves it polling the pending signals every 20 ms.
  signal_fd_ = signalfd(-1, &signals_, SFD_CLOEXEC);
  wake_fd_ = eventfd(0, EFD_CLOEXEC);
  const int failed = pthread_create(
      &watcher_, nullptr,
      [](void* self) -> void* {
        static_cast<RunEnder*>(self)->watch();
        return nullptr;
      },
      this);
  if (failed != 0) throw std::system_error(failed, std::generic_category(), "signal watcher");
  watching_ = true;
}

RunEnder::~RunEnder() {
  run_ended();
  stop_watching();
  g_current = nullptr;
  // A signal that came after the run ended is dropped rather than acted on by default.
  timespec none{0, 0};
  while (sigtimedwait(&signals_, nullptr, &none) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
  if (signal_fd_ >= 0) close(signal_fd_);
  if (wake_fd_ >= 0) close(wake_fd_);
}

void RunEnder::close_requested() {
  begin_end(shell::kDone, false);
}

void RunEnder::run_ended() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  wake_watcher();  // it has no more deadlines to wait for
  std::lock_guard wait_for_action(acting_);
}

void RunEnder::stop_watching() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  if (watching_ && !pthread_equal(watcher_, pthread_self())) {
    wake_watcher();
    pthread_join(watcher_, nullptr);
    watching_ = false;
  }
}

int RunEnder::exit_status(int run_status) {
  std::lock_guard lock(mutex_);
  return status_.value_or(run_status);
}

bool RunEnder::end_begun() {
  std::lock_guard lock(mutex_);
  return status_.has_value();
}

void RunEnder::on_exit_during_run() {
  // Another thread may be in the middle of the run: end here, before static destructors.
  actions_.restore_terminal();
  shell::remove_temporary_outputs();
  std::fflush(stdout);
  std::fputs("walkdemo: the window system ended the run\n", stderr);
  _exit(shell::kUnusable);
}

void RunEnder::wake_watcher() {
  if (wake_fd_ < 0) return;
  const std::uint64_t one = 1;
  while (write(wake_fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void RunEnder::begin_end(int status, bool by_signal) {
  std::lock_guard action(acting_);
  {
    std::lock_guard lock(mutex_);
    if (done_) {
      if (by_signal) status_ = status;  // a signal while the files are completed
      return;
    }
    if (stop_at_) {
      if (by_signal) status_ = status;  // a signal during a window close: the signal's status
      return;
    }
    status_ = status;
    stop_at_ = Clock::now() + kGrace;
  }
  wake_watcher();  // to wait for the grace's end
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

// The next pending signal, or 0 after `timeout` (or a wake-up) without one.
int RunEnder::wait_for_signal(std::optional<Clock::duration> timeout) {
  using namespace std::chrono;
  if (signal_fd_ < 0 || wake_fd_ < 0) {
    constexpr nanoseconds kPoll = milliseconds(20);
    const nanoseconds wait = timeout ? std::min<nanoseconds>(kPoll, *timeout) : kPoll;
    const timespec poll_time{0, std::max<nanoseconds>(wait, nanoseconds(0)).count()};
    const int signo = sigtimedwait(&signals_, nullptr, &poll_time);
    return signo > 0 ? signo : 0;
  }
  int timeout_ms = -1;
  if (timeout) {
    const auto ms = ceil<milliseconds>(std::max<Clock::duration>(*timeout, Clock::duration(0)));
    timeout_ms = static_cast<int>(std::min<milliseconds::rep>(ms.count(), 60'000));
  }
  pollfd fds[2] = {{signal_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  if (poll(fds, 2, timeout_ms) <= 0) return 0;
  if (fds[0].revents & POLLIN) {
    signalfd_siginfo info{};
    if (read(signal_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      return static_cast<int>(info.ssi_signo);
    }
  }
  if (fds[1].revents & POLLIN) {
    std::uint64_t count = 0;
    (void)!read(wake_fd_, &count, sizeof count);
  }
  return 0;
}

void RunEnder::watch() {
  std::optional<Clock::duration> timeout;  // until the next deadline; none: until woken
  for (;;) {
    const int signo = wait_for_signal(timeout);
    if (signo > 0) on_signal(signo);
    std::unique_lock lock(mutex_);
    if (closing_) return;
    if (done_) {
      timeout.reset();  // only the signals are left to watch
      continue;
    }
    const auto now = Clock::now();
    if (stop_at_ && now >= *stop_at_ && !exit_at_) {
      exit_at_ = now + kSwitchOffWait;
      const int status = status_.value_or(shell::kDone);
      lock.unlock();
      {
        std::lock_guard action(acting_);
        std::unique_lock check(mutex_);
        const bool over = done_;
        check.unlock();
        if (!over) actions_.stop_run(status);
      }
      lock.lock();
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
    if (exit_at_) {
      timeout = *exit_at_ - now;
    } else if (stop_at_) {
      timeout = *stop_at_ - now;
    } else {
      timeout.reset();
    }
  }
}

}  // namespace host
