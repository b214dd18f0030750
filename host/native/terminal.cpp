/*
 * Takes over the terminal's input and turns its bytes into key presses and releases. A reader
 * thread waits in poll, passes bytes through TerminalKeyHold and its TerminalDecoder, and calls
 * the sink with the resulting events. A terminal reports no releases, so they are inferred from
 * silence or from another key. The saved settings are process-wide, so that an exit handler can
 * put them back as well as the destructor.
 */
#include "host/native/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace host {

namespace {

// Enter may arrive as either line ending, depending on the terminal's input translation. The digit
// table is indexed by c - '0', so its first entry belongs to 0.
std::optional<ScanCode> plain_key(std::uint8_t c) {
  static constexpr std::uint8_t kDigitCodes[10] = {0x0B, 0x02, 0x03, 0x04, 0x05,
                                                   0x06, 0x07, 0x08, 0x09, 0x0A};
  if (c == '\r' || c == '\n') return scan::kEnter;
  if (c == ' ') return scan::kSpace;
  if (c >= '0' && c <= '9') return ScanCode{kDigitCodes[c - '0']};
  return letter_key(static_cast<char>(c));
}

// The settings to put back, and whether they still are to be put back.
termios g_saved{};
// Whoever exchanges this to false does the restoring, so the destructor and the exit handler
// cannot both do it.
std::atomic<bool> g_taken{false};

// A background process that changes the terminal's settings would be stopped by SIGTTOU, so the
// constructor asks this first.
bool in_foreground() {
  const pid_t group = tcgetpgrp(STDIN_FILENO);
  return group != -1 && group == getpgrp();
}

}  // namespace

// An unfinished sequence stays in pending_ between calls, so ESC [ in one read and A in the next
// still give one Up key.
std::vector<ScanCode> TerminalDecoder::feed(const std::uint8_t* bytes, std::size_t n) {
  std::vector<ScanCode> keys;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t c = bytes[i];
    if (!pending_.empty()) {
      pending_.push_back(c);
      if (pending_.size() == 2 && c != '[' && c != 'O') {
        // ESC then something else: the Escape key, then that byte on its own.
        pending_.clear();
        keys.push_back(scan::kEscape);
        if (auto k = plain_key(c)) keys.push_back(*k);
      } else if (pending_.size() >= 3 && c >= 0x40 && c <= 0x7E) {
        // Three bytes are needed because '[' and 'O' themselves lie in the range of final bytes.
        // Parameters lie below it and are just collected: ESC [ 1 ; 5 A ends at A and gives Up.
        switch (c) {  // the final byte of a cursor key's sequence
          case 'A':
            keys.push_back(scan::kUp);
            break;
          case 'B':
            keys.push_back(scan::kDown);
            break;
          case 'C':
            keys.push_back(scan::kRight);
            break;
          case 'D':
            keys.push_back(scan::kLeft);
            break;
          default:
            break;  // a key we do not type
        }
        pending_.clear();
      }
      continue;
    }
    // This may be the Escape key or the start of a sequence; the next byte or idle() decides.
    if (c == 0x1B) {
      pending_.push_back(c);
    } else if (auto k = plain_key(c)) {
      keys.push_back(*k);
    }
  }
  return keys;
}

std::vector<ScanCode> TerminalDecoder::idle() {
  std::vector<ScanCode> keys;
  // A lone ESC was the key itself; a longer unfinished sequence is dropped.
  if (pending_.size() == 1) keys.push_back(scan::kEscape);
  pending_.clear();
  return keys;
}

std::vector<TerminalKeyHold::Event> TerminalKeyHold::feed(const std::uint8_t* bytes, std::size_t n,
                                                          Ms now) {
  std::vector<Event> events;
  last_byte_ = now;
  type(decoder_.feed(bytes, n), now, events);
  return events;
}

std::vector<TerminalKeyHold::Event> TerminalKeyHold::idle(Ms now) {
  std::vector<Event> events;
  // Done before the release check: an Escape typed here becomes the held key with a fresh
  // last_seen_.
  if (decoder_.escape_pending() && now - last_byte_ >= kEscapeWait) {
    type(decoder_.idle(), now, events);
  }
  // Keyboards pause longer before the first repeat than between later ones, so the silence that
  // counts as a release depends on whether a repeat was seen.
  if (held_ && now - last_seen_ >= (repeated_ ? kRepeatGap : kRepeatDelay)) {
    events.push_back({*held_, false});
    held_.reset();
  }
  return events;
}

std::optional<TerminalKeyHold::Ms> TerminalKeyHold::wait(Ms now) const {
  std::optional<Ms> at;
  if (decoder_.escape_pending()) at = last_byte_ + kEscapeWait;
  if (held_) {
    const Ms release = last_seen_ + (repeated_ ? kRepeatGap : kRepeatDelay);
    at = at ? std::min(*at, release) : release;
  }
  if (!at) return std::nullopt;
  // An overdue deadline gives 0, as poll would take a negative timeout as waiting for ever.
  return std::max(*at - now, Ms{0});
}

// At most one key is held. The keys A, A, B give A down, A down, A up, B down: a repeat is another
// press without a release.
void TerminalKeyHold::type(const std::vector<ScanCode>& keys, Ms now, std::vector<Event>& events) {
  for (const ScanCode& key : keys) {
    if (held_ && *held_ == key) {
      repeated_ = true;
    } else {
      if (held_) events.push_back({*held_, false});
      held_ = key;
      repeated_ = false;
    }
    last_seen_ = now;
    events.push_back({key, true});
  }
}

Terminal::Terminal(KeySink sink) : sink_(std::move(sink)) {
  if (!isatty(STDIN_FILENO) || !in_foreground()) return;
  termios t{};
  if (tcgetattr(STDIN_FILENO, &t) != 0) return;
  static const bool registered = std::atexit(&Terminal::restore) == 0;
  (void)registered;
  g_saved = t;
  // No line editing and no echo; Ctrl+C still raises SIGINT, and output is processed as before.
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  // Set after g_saved is filled and before the change, so that an exit in between finds valid
  // settings to put back.
  g_taken = true;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &t) != 0) {
    g_taken = false;
    return;
  }
  taken_ = true;
  if (pipe2(wake_fds_, O_CLOEXEC) != 0) return;
  reader_ = std::thread([this] { read_keys(); });
}

Terminal::~Terminal() {
  stop_ = true;
  // The reader may be in poll without a timeout, where it would not notice stop_; the byte wakes
  // it.
  if (wake_fds_[1] >= 0) {
    const char b = 0;
    [[maybe_unused]] const auto n = write(wake_fds_[1], &b, 1);
  }
  // The reader polls the pipe, so it has to end before the descriptors are closed.
  if (reader_.joinable()) reader_.join();
  for (int fd : wake_fds_) {
    if (fd >= 0) close(fd);
  }
  restore();
}

void Terminal::restore() {
  if (!g_taken.exchange(false)) return;
  // Put back even when the process has been moved to the background meanwhile: a blocked
  // SIGTTOU lets the change through instead of stopping the process.
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &ttou, &old);
  tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void Terminal::read_keys() {
  using Ms = TerminalKeyHold::Ms;
  const auto start = std::chrono::steady_clock::now();
  const auto now = [start] {
    return std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - start);
  };
  TerminalKeyHold hold;
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_fds_[0], POLLIN, 0}};
  while (!stop_) {
    const auto wait = hold.wait(now());
    const int ready = poll(fds, 2, wait ? static_cast<int>(wait->count()) : -1);
    // An interrupted poll starts over with a newly computed wait.
    if (ready < 0) continue;
    // Checked before the input, so that waiting keys do not delay the shutdown.
    if (fds[1].revents != 0) break;
    std::vector<TerminalKeyHold::Event> events;
    if (ready == 0) {
      events = hold.idle(now());
    } else if (fds[0].revents & POLLIN) {
      std::uint8_t buf[64];
      const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
      if (n <= 0) break;  // end of input: nothing more to type
      events = hold.feed(buf, static_cast<std::size_t>(n), now());
    } else {
      break;  // hang-up or error
    }
    for (const auto& e : events) sink_(e.key, e.down);
  }
}

}  // namespace host
