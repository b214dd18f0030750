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
  void add_listener(std::function<void(std::uint64_t now_ns)> listener);

  // One step toward `target_ns`: time moves to the target or to the next event before it,
  // whichever is first (never back), the listeners hear of it, and the events due by then run.
  // True when the target is reached.
  bool step(std::uint64_t target_ns);

  void set_time_limit(std::uint64_t limit_ns, int status, std::string message);
  bool past_time_limit() const { return time_limit_ns_ && now() >= *time_limit_ns_; }
  int time_limit_status() const { return time_limit_status_; }
  const std::string& time_limit_message() const { return time_limit_message_; }

  // Pacing: from start_pacing on, pace() sleeps until the wall clock has caught up with
  // modelled time (within a millisecond). Called without the lock.
  void start_pacing();
  void pace() const;

 private:
  std::atomic<std::uint64_t> now_{0};  // written under the lock, read anywhere
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::function<void()>> events_;
  std::uint64_t event_seq_ = 0;
  std::vector<std::function<void(std::uint64_t)>> listeners_;
  std::optional<std::uint64_t> time_limit_ns_;
  int time_limit_status_ = 0;
  std::string time_limit_message_;
  std::chrono::steady_clock::time_point wall_base_{};
  std::uint64_t model_base_ns_ = 0;
};

}  // namespace pc
