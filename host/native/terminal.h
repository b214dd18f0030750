// The terminal of an interactive run: keys without echo while the program runs (restored on
// every exit path, exit() included), read on a thread of their own and typed on the modelled
// keyboard, each held down while the terminal repeats it. A run started in the background
// (`walkdemo &`), or with standard input that is not a terminal, leaves the terminal alone and
// takes no keys from it.
#pragma once

#include <termios.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "host/core/keys.h"

namespace host {

// Turns terminal bytes into keys: letters, digits, Enter, space, Escape, the arrow keys' escape
// sequences.
class TerminalDecoder {
 public:
  // Whether a lone ESC byte waits for what follows.
  bool escape_pending() const { return pending_.size() == 1; }
  // Feeds bytes; returns the keys completed by them.
  std::vector<ScanCode> feed(const std::uint8_t* bytes, std::size_t n);
  // No more bytes came for a while: a lone Escape is the Escape key.
  std::vector<ScanCode> idle();

 private:
  std::vector<std::uint8_t> pending_;  // an escape sequence in progress
};

// A terminal sends a key's bytes once when it is pressed, again at its repeat rate while it is
// held (after its repeat delay), and nothing when it is let go. Each key is held down from its
// first bytes until no repeat has come for about the repeat delay (a shorter wait once it
// repeats), or until another key comes, which ends the repeat of the one before; a repeat types
// the make code again, as a held key on the keyboard does.
class TerminalKeyHold {
 public:
  using Ms = std::chrono::milliseconds;
  static constexpr Ms kEscapeWait{50};    // a lone ESC byte: no sequence follows within this time
  static constexpr Ms kRepeatDelay{600};  // from a press to the terminal's first repeat, at most
  static constexpr Ms kRepeatGap{150};    // between two repeats, at most

  struct Event {
    ScanCode key;
    bool down = true;  // a press or a repeat's make code; else the release
    bool operator==(const Event&) const = default;
  };

  // Bytes that came at `now`.
  std::vector<Event> feed(const std::uint8_t* bytes, std::size_t n, Ms now);
  // No bytes came up to `now`.
  std::vector<Event> idle(Ms now);
  // How long from `now` until idle() has something to do, or nothing when it has not.
  std::optional<Ms> wait(Ms now) const;

 private:
  void type(const std::vector<ScanCode>& keys, Ms now, std::vector<Event>& events);

  TerminalDecoder decoder_;
  Ms last_byte_{0};
  std::optional<ScanCode> held_;
  bool repeated_ = false;
  Ms last_seen_{0};  // of the held key's bytes
};

class Terminal {
 public:
  // A key pressed (or repeated: the make code again) when `down`, else released.
  using KeySink = std::function<void(ScanCode, bool down)>;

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
