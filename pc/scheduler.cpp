#include "pc/scheduler.h"

#include <algorithm>
#include <thread>

namespace pc {

void Scheduler::schedule(std::uint64_t at_ns, std::function<void()> fn) {
  events_.emplace(std::make_pair(at_ns, event_seq_++), std::move(fn));
}

void Scheduler::add_listener(std::function<void(std::uint64_t)> listener) {
  listeners_.push_back(std::move(listener));
}

bool Scheduler::step(std::uint64_t target_ns) {
  const std::uint64_t t0 = now();
  std::uint64_t step_to = std::max(t0, target_ns);
  if (!events_.empty() && events_.begin()->first.first < step_to) {
    step_to = std::max(t0, events_.begin()->first.first);
  }
  if (step_to != t0) {
    now_.store(step_to, std::memory_order_relaxed);
    for (auto& listener : listeners_) listener(step_to);
  }
  // Events due by now, earliest first; an event may schedule more.
  while (!events_.empty() && events_.begin()->first.first <= step_to) {
    auto node = events_.extract(events_.begin());
    node.mapped()();
  }
  return step_to >= target_ns;
}

void Scheduler::set_time_limit(std::uint64_t limit_ns, int status, std::string message) {
  time_limit_ns_ = limit_ns;
  time_limit_status_ = status;
  time_limit_message_ = std::move(message);
}

void Scheduler::start_pacing() {
  wall_base_ = std::chrono::steady_clock::now();
  model_base_ns_ = now();
}

void Scheduler::pace() const {
  using namespace std::chrono;
  const auto model = nanoseconds(now() - model_base_ns_);
  const auto target = wall_base_ + duration_cast<steady_clock::duration>(model);
  if (target - steady_clock::now() > milliseconds(1)) std::this_thread::sleep_until(target);
}

}  // namespace pc
