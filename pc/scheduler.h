// Modelled time: one 64-bit count of nanoseconds, the events that fall due, the listeners told
// of every advance, the run's time limit, and the pacing that holds modelled time to the wall
// clock in an interactive run. The caller holds the interrupt lock except where noted.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pc {

class Scheduler {
 public:
  std::uint64_t now() const { return now_.load(std::memory_order_relaxed); }  // any thread

  // Events at the same time run in the order they were scheduled.
  void schedule(std::uint64_t at_ns, std::function<void()> fn);
  // A listener hears of every advance; a due listener only of the first advance that reaches
  // the time it returned last (its first call: the first advance after it was added).
  void add_listener(std::function<void(std::uint64_t now_ns)> listener);
  void add_due_listener(std::function<std::uint64_t(std::uint64_t now_ns)> listener);

  // One step toward `target_ns`: time moves to the target or to the next event before it,
  // whichever is first (never back), the listeners hear of it, and the events due by then run.
  // True when the target is reached.
  bool step(std::uint64_t target_ns);

  // The quiet path: true when moving to `target_ns` would run no event, tell no listener and
  // reach no time limit, so that advance_quietly(target_ns) does all step() would. Reads atomics
  // only; called on the machine's thread without the lock.
  bool quiet_before(std::uint64_t target_ns) const {
    return target_ns < quiet_until_.load(std::memory_order_acquire);
  }
  void advance_quietly(std::uint64_t target_ns) {
    now_.store(target_ns, std::memory_order_relaxed);
  }
  // Until the next step, every call takes the full path (an interrupt request is pending).
  void hold_quiet_path() { quiet_until_.store(0, std::memory_order_release); }
  // Off: quiet_before is never true and every listener hears of every advance (benchmarks and
  // tests compare the two ways; the results are the same).
  void set_quiet_path(bool on);

  void set_time_limit(std::uint64_t limit_ns, int status, std::string message);
  bool past_time_limit() const { return time_limit_ns_ && now() >= *time_limit_ns_; }
  int time_limit_status() const { return time_limit_status_; }
  const std::string& time_limit_message() const { return time_limit_message_; }

  // Pacing: from start_pacing on, pace() sleeps until the wall clock has caught up with
  // modelled time (within a millisecond). Called without the lock.
  void start_pacing();
  void pace() const;

 private:
  struct Listener {
    std::function<std::uint64_t(std::uint64_t)> fn;
    std::uint64_t due_ns = 0;  // told of the first advance to this time or later
  };
  // The earliest time at which a step has work: the next event, the time limit or a listener's
  // due time. Recomputed at the end of every step, only ever lowered elsewhere (schedule,
  // set_time_limit, a new listener), so that a hold stays until the next step.
  void update_quiet_until();
  void lower_quiet_until(std::uint64_t at_ns);

  // Written by the machine's thread (under the lock, or by a quiet call), read anywhere.
  std::atomic<std::uint64_t> now_{0};
  // Before this time a call has nothing to do but move the time (0: the full path). Written
  // under the lock, read by the machine's thread without it.
  std::atomic<std::uint64_t> quiet_until_{0};
  bool quiet_path_ = true;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::function<void()>> events_;
  std::uint64_t event_seq_ = 0;
  std::vector<Listener> listeners_;
  std::optional<std::uint64_t> time_limit_ns_;
  int time_limit_status_ = 0;
  std::string time_limit_message_;
  std::chrono::steady_clock::time_point wall_base_{};
  std::uint64_t model_base_ns_ = 0;
};

}  // namespace pc
