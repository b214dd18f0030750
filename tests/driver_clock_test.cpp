// The driver's song clock: when queued notes start and end, in samples, at a tempo and across
// tempo changes, and what the count at data:06C2h and the status say meanwhile.
#include <gtest/gtest.h>

#include "tests/driver_harness.h"

namespace driver_test {
namespace {

// Samples at which channel `ch` is keyed on (B0h bit 5 rising) or off (falling).
std::vector<std::uint64_t> key_changes(const Recorder& r, int ch, bool on, std::uint64_t from) {
  std::vector<std::uint64_t> at;
  bool keyed = false;
  for (const Write& w : r.writes) {
    if (w.reg != 0xB0 + ch) continue;
    const bool k = (w.value & 0x20) != 0;
    if (k != keyed && k == on && w.sample >= from) at.push_back(w.sample);
    keyed = k;
  }
  return at;
}

// Song set-up as the player makes it: reset, ticks per beat, time 0, tempo at 0, voice.
void set_up(Rig& rig, int tpb, int bpm, int voice = 0) {
  EXPECT_EQ(rig.call(Function::initialise), 1);
  EXPECT_EQ(rig.call(Function::ticks_per_beat, {tpb}), 1);
  EXPECT_EQ(rig.call(Function::set_time, {0, tpb}), 1);
  EXPECT_EQ(rig.call(Function::tempo, {bpm, 0, tpb}), 1);
  EXPECT_EQ(rig.call(Function::select_voice, {voice}), 1);
}

struct StartCase {
  int tpb;
  int bpm;
  int ticks;
};

class NoteStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(NoteStart, IsTheFirstSampleWhoseCountReachesTheNotesTime) {
  const StartCase c = GetParam();
  const std::int64_t cpb = counts_per_beat(c.tpb);
  const std::int64_t k = c.ticks * cpb / c.tpb;  // the note's time in counts
  const std::int64_t expected = ceil_div(k * 60 * 49716, c.bpm * cpb);
  Rig rig;
  std::uint64_t s0 = 0;
  rig.run([&] {
    set_up(rig, c.tpb, c.bpm);
    EXPECT_EQ(rig.call(Function::note, {2, 0, c.tpb, c.ticks, c.tpb}), 1);  // a rest up to the note
    EXPECT_EQ(rig.call(Function::note, {0, c.tpb, c.tpb, c.tpb, c.tpb}), 1);
    EXPECT_EQ(rig.call(Function::play, {1}), 1);
    s0 = rig.rendered();
    rig.run_to_sample(s0 + expected + 100);
    // The count is the song position in counts: floor(samples * bpm * C / (60 * 49716)).
    const std::uint64_t n = rig.rendered() - s0;
    EXPECT_EQ(rig.count(), n * c.bpm * cpb / (60 * 49716));
  });
  const auto ons = key_changes(rig.out, 0, true, s0);
  ASSERT_FALSE(ons.empty());
  EXPECT_EQ(ons.front(), s0 + expected);
}

INSTANTIATE_TEST_SUITE_P(Tempos, NoteStart,
                         ::testing::Values(StartCase{4, 120, 6}, StartCase{48, 137, 100},
                                           StartCase{7, 91, 33}, StartCase{60, 33, 61},
                                           StartCase{1, 250, 1}, StartCase{3, 200, 5},
                                           StartCase{96, 120, 97}));

TEST(DriverClock, NoteDueAtTimeZeroSoundsAtTheFirstSampleAfterPlay) {
  Rig rig;
  std::uint64_t s0 = 0;
  rig.run([&] {
    set_up(rig, 4, 120);
    rig.call(Function::note, {0, 4, 4, 4, 4});
    rig.run_to_sample(rig.rendered() + 500);  // stopped: nothing sounds
    rig.call(Function::play, {1});
    s0 = rig.rendered();
    rig.run_to_sample(s0 + 10);
  });
  const auto ons = key_changes(rig.out, 0, true, 0);
  ASSERT_EQ(ons.size(), 1u);
  EXPECT_EQ(ons.front(), s0);
}

TEST(DriverClock, NextNoteAtTheSameSampleKeysOffOneSampleEarly) {
  Rig rig;
  std::uint64_t s0 = 0;
  const std::uint64_t beat = ceil_div(kUnitsPerBeat, 120);  // samples of a beat at 120 bpm
  rig.run([&] {
    set_up(rig, 1, 120);
    rig.call(Function::note, {0, 1, 1, 1, 1});  // two notes back to back
    rig.call(Function::note, {5, 1, 1, 1, 1});
    rig.call(Function::note, {2, 0, 1, 1, 1});  // a rest, then a last note after it
    rig.call(Function::note, {7, 1, 1, 1, 1});
    rig.call(Function::play, {1});
    s0 = rig.rendered();
    rig.run_to_sample(s0 + 4 * beat + 10);
  });
  EXPECT_EQ(key_changes(rig.out, 0, true, s0),
            (std::vector<std::uint64_t>{s0, s0 + beat, s0 + 3 * beat}));
  // Before the retrigger one sample early; after a note that a rest follows, at its end.
  EXPECT_EQ(key_changes(rig.out, 0, false, s0),
            (std::vector<std::uint64_t>{s0 + beat - 1, s0 + 2 * beat, s0 + 4 * beat}));
}

TEST(DriverClock, TempoChangeMovesEveryLaterEvent) {
  // Notes on every beat 0..5; the tempo goes from 120 to 90 at beat 3.
  const auto run = [](bool change, std::uint64_t& s0) {
    Rig rig;
    rig.run([&] {
      set_up(rig, 2, 120);
      if (change) {
        EXPECT_EQ(rig.call(Function::tempo, {90, 6, 2}), 1);
      }
      for (int b = 0; b < 6; ++b) EXPECT_EQ(rig.call(Function::note, {b, 1, 2, 2, 2}), 1);
      rig.call(Function::play, {1});
      s0 = rig.rendered();
      rig.run_to_sample(s0 + 6 * ceil_div(kUnitsPerBeat, 90));
    });
    auto ons = key_changes(rig.out, 0, true, s0);
    for (auto& s : ons) s -= s0;
    return ons;
  };
  std::uint64_t s0 = 0;
  const auto steady = run(false, s0);
  const auto changed = run(true, s0);
  ASSERT_EQ(steady.size(), 6u);
  ASSERT_EQ(changed.size(), 6u);
  const std::int64_t change_at = ceil_div(3 * kUnitsPerBeat, 120);  // position 3 beats exactly
  for (int b = 0; b < 6; ++b) {
    const std::int64_t at_120 = ceil_div(b * kUnitsPerBeat, 120);
    EXPECT_EQ(steady[b], static_cast<std::uint64_t>(at_120)) << b;
    const std::int64_t expected =
        b <= 3 ? at_120 : change_at + ceil_div((b - 3) * kUnitsPerBeat, 90);
    EXPECT_EQ(changed[b], static_cast<std::uint64_t>(expected)) << b;
  }
}

TEST(DriverClock, LateNoteStartsAtOnceAndKeepsTheTimeline) {
  Rig rig;
  std::uint64_t s0 = 0, late_at = 0;
  const std::uint64_t beat = ceil_div(kUnitsPerBeat, 120);
  rig.run([&] {
    set_up(rig, 1, 120);
    rig.call(Function::play, {1});
    s0 = rig.rendered();
    rig.run_to_sample(s0 + beat / 2);
    rig.call(Function::note, {0, 1, 1, 1, 1});  // due at 0: half a beat late
    late_at = rig.rendered();
    rig.call(Function::note, {4, 1, 1, 1, 1});  // its successor stays at beat 1
    rig.run_to_sample(s0 + 3 * beat);
  });
  EXPECT_EQ(key_changes(rig.out, 0, true, s0), (std::vector<std::uint64_t>{late_at, s0 + beat}));
}

TEST(DriverClock, StatusTurnsZeroOnlyWhenTheLastNoteHasEnded) {
  Rig rig;
  std::uint64_t s0 = 0;
  const std::uint64_t end = ceil_div(2 * kUnitsPerBeat, 120);  // the longer note: two beats
  rig.run([&] {
    set_up(rig, 4, 120, 0);
    rig.call(Function::note, {0, 4, 4, 4, 4});
    rig.call(Function::select_voice, {1});
    rig.call(Function::note, {4, 8, 4, 8, 4});
    EXPECT_EQ(rig.call(Function::status), 1);  // stopped with notes queued
    rig.call(Function::play, {1});
    s0 = rig.rendered();
    EXPECT_EQ(rig.call(Function::status), 1);
    rig.run_to_sample(s0 + end - 40);
    bool seen_zero = false;
    while (rig.rendered() < s0 + end + 40) {
      const int status = rig.call(Function::status);
      EXPECT_EQ(status, rig.rendered() < s0 + end ? 1 : 0) << rig.rendered() - s0;
      seen_zero = seen_zero || status == 0;
      rig.machine.advance(3000);
    }
    EXPECT_TRUE(seen_zero);
  });
}

TEST(DriverClock, StoppedClockHoldsTheCountAndFunctionTwoSetsIt) {
  Rig rig;
  rig.run([&] {
    set_up(rig, 4, 120);
    rig.call(Function::play, {1});
    const std::uint64_t s0 = rig.rendered();
    rig.run_to_sample(s0 + 24858);  // one beat at 120: 64 counts (4 ticks a beat: C = 64)
    rig.call(Function::play, {0});
    const std::uint32_t held = rig.count();
    EXPECT_GE(held, 64u);
    rig.run_to_sample(rig.rendered() + 10000);
    EXPECT_EQ(rig.count(), held);
    rig.call(Function::set_time, {10, 4});  // 2.5 beats: 160 counts
    EXPECT_EQ(rig.count(), 160u);
    rig.call(Function::ticks_per_beat, {48});  // C becomes 96: the same position is 240 counts
    EXPECT_EQ(rig.count(), 240u);
  });
}

// The driver's listener is a due one: after any advance the driver has rendered every sample
// that falls due by then and no more, headless up to floor(now x 49716 / 10^9), interactive up
// to the lead ahead. Each advance here ends a nanosecond before a sample's time, then at it.
TEST(DriverClock, TheListenerRendersEachSampleExactlyWhenItFallsDue) {
  constexpr std::uint64_t kRate = fm::Chip::kRateHz;
  for (const bool interactive : {false, true}) {
    pc::MachineConfig config = headless_config();
    config.interactive = interactive;
    Rig rig(true, config);
    const std::uint64_t lead = interactive ? driver::SoundDriver::kLeadNs : 0;
    int wrong = 0;
    rig.run([&] {
      pc::Machine& m = rig.machine;
      m.advance(1);
      const std::uint64_t first = rig.rendered() + 1;
      for (std::uint64_t n = first; n < first + 1500; ++n) {
        const std::uint64_t due = (n * 1'000'000'000 + kRate - 1) / kRate - lead;
        m.advance(due - 1 - m.now_ns());
        wrong += rig.rendered() != n - 1;
        m.advance(1);
        wrong += rig.rendered() != n;
      }
    });
    EXPECT_EQ(wrong, 0) << (interactive ? "interactive" : "headless");
  }
}

}  // namespace
}  // namespace driver_test
