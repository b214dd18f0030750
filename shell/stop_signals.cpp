/*
 * Keeps the first stop signal for the program to poll and, on a second one, unlinks the registered
 * temporary files and lets the process die. Ordinary code fills a fixed table of slots, which the
 * signal path reads through atomics and plain system calls, without locks or allocation. A slot's
 * path counts only once its state is ready, so the state is stored last.
 */
#include "shell/stop_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <climits>
#include <cstring>

namespace shell {

namespace {

constexpr int kSlots = 32;

// A slot goes free -> claimed (being filled) -> ready (its path may be removed) -> free.
enum SlotState : int { kFree = 0, kClaimed = 1, kReady = 2 };

struct Slot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX] = {};
};

std::array<Slot, kSlots> slots;
std::atomic<int> first_signal{0};

void on_stop_signal(int signo) {
  int none = 0;
  // The exchange fails when a signal is already stored, whichever it was: SIGINT and then SIGTERM
  // ends the process.
  if (!first_signal.compare_exchange_strong(none, signo)) on_second_signal(signo);
}

}  // namespace

void catch_stop_signals() {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  for (const int signo : kStopSignals) sigaction(signo, &action, nullptr);
}

int stop_signal() {
  return first_signal.load();
}

void note_stop_signal(int signo) {
  int none = 0;
  first_signal.compare_exchange_strong(none, signo);
}

void remove_temporary_outputs() {
  for (Slot& slot : slots) {
    // A claimed slot is skipped, since its path may be half copied.
    if (slot.state.load() == kReady) unlink(slot.path);
  }
}

void on_second_signal(int signo) {
  remove_temporary_outputs();
  // The default action has to be back before raise(), or the handler would run again.
  signal(signo, SIG_DFL);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signo);
  pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);  // blocked while its handler runs
  raise(signo);
  _exit(128 + signo);  // should the signal be blocked in this thread
}

namespace detail {

int register_temporary(const char* path) {
  if (std::strlen(path) >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (slots[i].state.compare_exchange_strong(expected, kClaimed)) {
      std::strcpy(slots[i].path, path);
      slots[i].state.store(kReady);
      return i;
    }
  }
  return -1;
}

void unregister_temporary(int slot) {
  if (slot >= 0 && slot < kSlots) slots[slot].state.store(kFree);
}

}  // namespace detail

}  // namespace shell
