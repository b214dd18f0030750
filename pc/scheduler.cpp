/*
 * Moves modelled time forward in steps that stop at the next pending event, telling due listeners
 * before running events. A step ends by caching the earliest time that needs work, so calls before
 * it can take the quiet path. Adding earlier work must lower that cache, or a quiet call would
 * pass over it.
 */
#include "pc/scheduler.h"

#include <algorithm>
#include <limits>
#include <thread>

namespace pc {

void Scheduler::schedule(std::uint64_t at_ns, std::function<void()> fn) {
  // event_seq_ breaks ties, so events at equal times don't collide as map keys.
  events_.emplace(std::make_pair(at_ns, event_seq_++), std::move(fn));
  lower_quiet_until(at_ns);
}

void Scheduler::add_listener(std::function<void(std::uint64_t)> listener) {
  // Due again at the next advance, whatever it is.
  add_due_listener([fn = std::move(listener)](std::uint64_t now_ns) {
    fn(now_ns);
    return now_ns + 1;
  });
}

void Scheduler::add_due_listener(std::function<std::uint64_t(std::uint64_t)> listener) {
  listeners_.push_back(Listener{std::move(listener), 0});
  lower_quiet_until(0);
}

bool Scheduler::step(std::uint64_t target_ns) {
  const std::uint64_t t0 = now();
  std::uint64_t step_to = std::max(t0, target_ns);
  if (!events_.empty() && events_.begin()->first.first < step_to) {
    // With time at 1000, target 5000 and an event at 3000, the step stops at 3000 and returns
    // false. An overdue event runs without moving time back.
    step_to = std::max(t0, events_.begin()->first.first);
  }
  if (step_to != t0) {
    now_.store(step_to, std::memory_order_relaxed);
    for (auto& listener : listeners_) {
      if (!quiet_path_ || listener.due_ns <= step_to) listener.due_ns = listener.fn(step_to);
    }
  }
  // Events due by now, earliest first; an event may schedule more.
  while (!events_.empty() && events_.begin()->first.first <= step_to) {
    // Taken out of the map before it runs, so the callback may schedule freely; one added for the
    // current time runs in this same loop.
    auto node = events_.extract(events_.begin());
    node.mapped()();
  }
  update_quiet_until();
  return step_to >= target_ns;
}

void Scheduler::set_quiet_path(bool on) {
  quiet_path_ = on;
  hold_quiet_path();  // the next step sets it anew
}

void Scheduler::update_quiet_until() {
  std::uint64_t until = std::numeric_limits<std::uint64_t>::max();
  if (!events_.empty()) until = std::min(until, events_.begin()->first.first);
  if (time_limit_ns_) until = std::min(until, *time_limit_ns_);
  for (const Listener& listener : listeners_) until = std::min(until, listener.due_ns);
  quiet_until_.store(quiet_path_ ? until : 0, std::memory_order_release);
}

void Scheduler::lower_quiet_until(std::uint64_t at_ns) {
  // After a hold the stored value is 0, which no time is below, so new work cannot undo the hold.
  if (at_ns < quiet_until_.load(std::memory_order_relaxed)) {
    quiet_until_.store(at_ns, std::memory_order_release);
  }
}

void Scheduler::set_time_limit(std::uint64_t limit_ns, int status, std::string message) {
  time_limit_ns_ = limit_ns;
  time_limit_status_ = status;
  time_limit_message_ = std::move(message);
  lower_quiet_until(limit_ns);  // a later limit than before: the next step raises it
}

void Scheduler::start_pacing() {
  wall_base_ = std::chrono::steady_clock::now();
  model_base_ns_ = now();
}

void Scheduler::pace() const {
  using namespace std::chrono;
  const auto model = nanoseconds(now() - model_base_ns_);
  const auto target = wall_base_ + duration_cast<steady_clock::duration>(model);
  // When modelled time lags, there is no sleep; the bases stay fixed, so it can catch up.
  if (target - steady_clock::now() > milliseconds(1)) std::this_thread::sleep_until(target);
}

}  // namespace pc
