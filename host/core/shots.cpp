/*
 * Matches each pending shot with the newest frame not later than it. on_frame settles the shots
 * that lie before the arriving frame from the previous one, kept in last_, and hand_over settles
 * the rest when the run ends. finish writes what hand_over returns; a shot without a usable
 * picture is warned about and counted.
 */
#include "host/core/shots.h"

#include <utility>

#include "shell/output_file.h"

namespace host {

namespace {
constexpr std::uint64_t kNsPerMs = 1'000'000;
}

ShotTaker::ShotTaker(const Script& script, std::string script_name, Warn warn, Encode encode)
    : script_name_(std::move(script_name)), warn_(std::move(warn)), encode_(std::move(encode)) {
  for (const auto& ev : script.events) {
    if (ev.action == ScriptEvent::Action::shot) {
      pending_.push_back({ev.time_ms * kNsPerMs, ev.file, ev.line});
    }
  }
}

void ShotTaker::on_frame(const pc::Frame& frame) {
  if (pending_.empty()) return;
  // Strictly before, as a shot at the frame's own time needs that frame stored first: with frames
  // at 10 and 26 ms, a shot at 20 takes the first, one at 26 the second. Looking only at the front
  // relies on script times never decreasing.
  while (!pending_.empty() && pending_.front().time_ns < frame.time_ns) {
    take(pending_.front());
    pending_.pop_front();
  }
  if (!pending_.empty()) last_ = frame;
}

std::vector<ShotTaker::Taken> ShotTaker::hand_over(std::uint64_t end_ns) {
  while (!pending_.empty()) {
    const Shot& shot = pending_.front();
    if (shot.time_ns <= end_ns) {
      take(shot);
    } else {
      skip(shot, "the run ended at " + std::to_string(end_ns / kNsPerMs) + " ms");
    }
    pending_.pop_front();
  }
  return std::exchange(taken_, {});
}

std::vector<std::string> ShotTaker::finish(std::uint64_t end_ns) {
  std::vector<std::string> errors;
  for (const Taken& shot : hand_over(end_ns)) {
    std::string error;
    if (shell::write_whole_file(shot.file, shot.bytes, error)) {
      ++written_;
    } else {
      errors.push_back(error);
    }
  }
  return errors;
}

void ShotTaker::abandon() {
  pending_.clear();
  taken_.clear();
}

void ShotTaker::take(const Shot& shot) {
  if (!last_) return skip(shot, "no picture has been shown yet");
  if (!last_->graphics) return skip(shot, "the screen is in text mode");
  std::string error;
  auto bytes = encode_(*last_, error);
  if (!bytes) return skip(shot, error);
  taken_.push_back({shot.file, std::move(*bytes)});
}

void ShotTaker::skip(const Shot& shot, const std::string& why) {
  ++skipped_;
  warn_(script_name_ + ":" + std::to_string(shot.line) + ": shot " + shot.file.string() +
        " not written: " + why);
}

}  // namespace host
