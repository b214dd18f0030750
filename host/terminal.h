// The terminal of an interactive run: keys without echo while the program runs (restored on
// every exit path, exit() included), read on a thread of their own and typed on the modelled
// keyboard. A run started in the background (`walkdemo &`), or with standard input that is not
// a terminal, leaves the terminal alone and takes no keys from it.
#pragma once

#include <termios.h>

#include <atomic>
#include <cstdint>
#include <functional>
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

  // Takes the terminal on standard input, if it is one and this process is in its foreground
  // process group, and starts typing its keys to `sink`.
  explicit Terminal(KeySink sink);
  ~Terminal();  // stops reading and restores the terminal
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Whether the terminal was taken.
  bool taken() const { return taken_; }
  // Puts the terminal back as it was; safe from any thread, more than once, and from a signal
  // handler.
  static void restore();

 private:
  void read_keys();

  KeySink sink_;
  bool taken_ = false;
  int wake_fds_[2] = {-1, -1};
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

}  // namespace host
