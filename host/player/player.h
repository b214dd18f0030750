// rolplay's program on the modelled PC. It names the song and the bank to the music library,
// turns the position tracking on and calls the pump, letting modelled time pass between calls
// with the BIOS wait service (INT 15h AH=86h), and keeps a progress line on standard error:
// time in the play, the song's length, measure and beat.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "pc/machine.h"

namespace host::player {

// Whole seconds as m:ss, with a minus sign before a negative count; a song's length as the
// player shows it.
std::string clock_text(long seconds);

// The length in whole seconds of the song the library has read (after its set-up, or after
// take_song_header), as A_end_time computes it but with each product of ticks per beat and tempo
// in 32 bits, where the library's 16-bit product wraps (ticks per beat x tempo above 32767).
// 0 when a span's divisor is 0, as the library has it.
long song_seconds();

// The progress line, drawn over itself with a carriage return; drawn only when `shown`.
class Progress {
 public:
  Progress(pc::Machine& machine, bool shown, int loops)
      : machine_(machine), shown_(shown), loops_(loops) {}

  void begin_play();
  // Redraws the line for play `play` (from 0), at most every tenth of a second of modelled or
  // wall time unless `force`.
  void update(int play, bool force = false);
  // Ends the line, once.
  void end();
  // Hands each line to `listener` too, on the machine's thread, shown or not (a page shows it).
  void set_listener(std::function<void(const std::string& line)> listener) {
    listener_ = std::move(listener);
  }

 private:
  pc::Machine& machine_;
  bool shown_;
  int loops_;
  long length_s_ = 0;  // song_seconds(), taken at begin_play
  std::uint64_t play_start_ns_ = 0;
  double last_model_s_ = -1, last_wall_s_ = -1;
  bool used_ = false;
  std::function<void(const std::string&)> listener_;
};

struct Plan {
  std::string song;       // the name the library gets (on C:)
  std::string bank;       // on C:, or D:NAME
  int loops = 1;          // 0: until stopped
  bool to_device = true;  // what is queued plays out after the last play
  // Called on the machine after the pump call that set the song up, before the first play.
  std::function<void()> on_set_up;
  // The tail, when set: once the last play has ended, before the pump call that releases the
  // song and resets the driver, modelled time goes on a millisecond at a time until this says
  // the chip is silent (Sound::chip_silent), for at most kTailMostMs. Called on the machine.
  std::function<bool()> silent;
};

// The longest tail, in modelled milliseconds.
inline constexpr int kTailMostMs = 5000;

// What the run found.
struct Outcome {
  bool driver = false;
  int setup = 0;       // the set-up's result (A_result0) when it failed
  int plays = 0;       // pump calls that reported an end
  int stopped_by = 0;  // the stop signal (shell::stop_signal) that ended the run, or 0
};

// The program; run it with Machine::run.
void play(const Plan& plan, Progress& progress, Outcome& out);

}  // namespace host::player
