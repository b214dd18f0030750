// The script's screenshots, taken from the stream of scanned-out frames: a shot at time T is
// the last frame scanned out at or before T.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "host/script.h"
#include "pc/machine.h"

namespace host {

class ShotTaker {
 public:
  using Warn = std::function<void(const std::string&)>;

  // The shot events of `script`; `script_name` and the line numbers go into warnings.
  ShotTaker(const Script& script, std::string script_name, Warn warn);

  // Each scanned-out frame, in time order (the machine's scan-out sink).
  void on_frame(const pc::Frame& frame);
  // The run ended at `end_ns`: shots up to then are taken, later ones are warned about.
  void finish(std::uint64_t end_ns);

  int written() const { return written_; }
  int skipped() const { return skipped_; }

 private:
  struct Shot {
    std::uint64_t time_ns = 0;
    std::filesystem::path file;
    int line = 0;
  };
  void take(const Shot& shot);
  void skip(const Shot& shot, const std::string& why);

  std::deque<Shot> pending_;
  std::optional<pc::Frame> last_;
  std::string script_name_;
  Warn warn_;
  int written_ = 0;
  int skipped_ = 0;
};

}  // namespace host
