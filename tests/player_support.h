// Shared by the player's tests: a recording driver in the machine (a resident image of its own
// behind vector 65h that logs every call with its argument words and answers as the test says),
// and helpers to run the library's pump against it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "music/music.h"
#include "pc/machine.h"
#include "tests/music_test_support.h"

namespace player_test {

using music_test::Drive;

// One driver call as the driver saw it.
struct Call {
  int fn = 0;
  std::vector<int> words;            // signed 16-bit argument words, as many as fn takes
  std::vector<std::int16_t> timbre;  // function 16: the 28 words at the pointer, at the call
  std::uint32_t bios_tick = 0;       // the BIOS tick count when the call was made
  bool refused = false;              // answered 0 by the test's refusal rule

  bool operator==(const Call& o) const { return fn == o.fn && words == o.words; }
};
std::ostream& operator<<(std::ostream& out, const Call& call);

// Shorthand for expected calls: C(14, {0, 4, 4, 4, 4}).
inline Call C(int fn, std::initializer_list<int> words = {}) {
  return Call{fn, words, {}, 0, false};
}

// A test-only driver resident in the machine: environment and program blocks from the DOS
// arena, the version word and signature in front of its entry, its data segment word at 0211h
// and a running count at data:06C2h. Install it before Machine::run.
class RecordingDriver {
 public:
  explicit RecordingDriver(pc::Machine& machine);
  RecordingDriver(const RecordingDriver&) = delete;
  RecordingDriver& operator=(const RecordingDriver&) = delete;

  // Every call so far, in order.
  std::vector<Call> calls;
  // Function 4's answer (1 playing, 0 all played).
  int status = 0;
  // A call for which this returns true is refused: answered 0, as a full queue answers.
  std::function<bool(const Call&)> refuse;
  // Runs after each call is logged (to bump a clock, change the status, ...).
  std::function<void(const Call&)> after_call;

  // The running count the player reads at data:06C2h.
  void set_count(std::uint32_t count);
  // The BIOS tick count at 0040:006Ch.
  std::uint32_t bios_tick() const;
  void set_bios_tick(std::uint32_t ticks);

  // The calls from index `from` on, and those of one function.
  std::vector<Call> since(std::size_t from) const;
  std::vector<Call> of(int fn, std::size_t from = 0) const;
  void clear() { calls.clear(); }

  std::uint16_t program_segment() const { return program_seg_; }
  std::uint16_t data_segment() const { return data_seg_; }

 private:
  void serve(pc::Regs& regs);

  pc::Machine& machine_;
  std::uint16_t program_seg_ = 0;
  std::uint16_t data_seg_ = 0;
};

// Argument words each function takes (as the player passes them).
int word_count(int fn);

// The calls of a list with function 4 (status) left out: the sync's status loop and the
// draining polls, whose number depends on the driver's answers, not on the player.
std::vector<Call> without_status(const std::vector<Call>& calls);

// How many of `calls` are calls of function `fn`.
std::size_t count_of(const std::vector<Call>& calls, int fn);

using DriverBody = std::function<void(pc::Machine&, RecordingDriver&)>;

// Runs `body` on a fresh machine with a recording driver, `drive` as C:. The library is reset
// and A_use has found the driver when the body starts.
void run_with_driver(const Drive& drive, const DriverBody& body);

// A bank of three plain instruments (piano, bass, snare) and any names given, each with its
// own values so a timbre can be told by its words.
std::string small_bank(std::initializer_list<const char*> extra = {});

// The usual stage: run_with_driver on a drive that holds `song` (the ROL notation) as S.ROL and
// small_bank() as B.BNK.
void run_with_song(std::string_view song, const DriverBody& body);

// Names S.ROL and B.BNK to the library, for the pump's set-up.
void name_song();

// Pumps until the pump reports the song's end (13), expecting 0 from every call before; the
// number of calls, or -1 when another result comes first or `limit` calls pass.
int pump_to_end(int limit = 1000);

// Counts the end-of-song hook's calls from now on: the hook is set to bump the counter, which
// starts at 0.
const int& count_end_hook();

}  // namespace player_test
