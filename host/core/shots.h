// The script's screenshots, taken from the stream of scanned-out frames: a shot at time T is
// the last frame scanned out at or before T. The shots are kept (as PNG bytes, or as what the
// front end's encoder makes of a frame) until the run has ended, then written together, each
// complete or not at all, or handed to the front end; a run abandoned writes none.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/core/script.h"
#include "pc/machine.h"

namespace host {

class ShotTaker {
 public:
  using Warn = std::function<void(const std::string&)>;
  // A graphics frame as the bytes a shot keeps; nothing (and `error` set) when it cannot be.
  using Encode = std::function<std::optional<std::vector<unsigned char>>(const pc::Frame& frame,
                                                                         std::string& error)>;
  struct Taken {
    std::filesystem::path file;
    std::vector<unsigned char> bytes;
  };

  // The shot events of `script`; `script_name` and the line numbers go into warnings. Shots
  // are kept as indexed PNG files.
  ShotTaker(const Script& script, std::string script_name, Warn warn);
  // The same, with shots kept as `encode` makes them.
  ShotTaker(const Script& script, std::string script_name, Warn warn, Encode encode);

  // Each scanned-out frame, in time order (the machine's scan-out sink).
  void on_frame(const pc::Frame& frame);
  // The run ended at `end_ns`: shots up to then are taken, later ones are warned about, and
  // every shot taken is written. Returns a line "PATH: what is wrong" for each shot that could
  // not be written.
  std::vector<std::string> finish(std::uint64_t end_ns);
  // As finish(), but the shots taken are handed over instead of written, in script order.
  std::vector<Taken> hand_over(std::uint64_t end_ns);
  // Drops the shots taken: no file is written.
  void abandon();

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
  std::vector<Taken> taken_;
  std::optional<pc::Frame> last_;
  std::string script_name_;
  Warn warn_;
  Encode encode_;
  int written_ = 0;
  int skipped_ = 0;
};

}  // namespace host
