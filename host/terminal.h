// The terminal of an interactive run: keys without echo while the program runs (restored on
// every exit path), read on a thread of their own and typed on the modelled keyboard.
#pragma once

#include <termios.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "host/keys.h"

namespace host {

// Turns terminal bytes into keys: letters, digits, Enter, space, Escape, the arrow keys' escape
// sequences. Each key is typed as a press and a release.
class TerminalDecoder {
 public:
  // Feeds bytes; returns the keys completed by them.
  std::vector<ScanCode> feed(const std::uint8_t* bytes, std::size_t n);
  // No more bytes came for a while: a lone Escape is the Escape key.
  std::vector<ScanCode> idle();

 private:
  std::vector<std::uint8_t> pending_;  // an escape sequence in progress
};

class Terminal {
 public:
  using KeySink = std::function<void(ScanCode)>;

  // Takes the terminal on standard input, if it is one, and starts typing its keys to `sink`.
  explicit Terminal(KeySink sink);
  ~Terminal();  // stops reading and restores the terminal
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Puts the terminal back as it was; safe from any thread, more than once.
  void restore();

 private:
  void read_keys();

  KeySink sink_;
  std::mutex mutex_;
  std::optional<termios> saved_;
  int wake_fds_[2] = {-1, -1};
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

}  // namespace host
