// The music pump's states and results, its end by the driver's status or by the end wait,
// pause and resume, stop and release, and the song's length.
#include <string>
#include <utility>

#include "tests/player_support.h"

namespace {

using namespace player_test;
using music::A_play_music;

// Three notes of 4, 4 and 8 ticks, so the last tick is 16. The tests below rely on both the note
// count and that tick.
constexpr const char* kSong = R"(
  ticks_per_beat 4
  tempo 0 1.0
  voice 0
    instr 0 piano
    notes C4/4 E4/4 G4/8
)";

// The calls of a driver reset, in order. Tests compare the list as a whole, so an extra, missing
// or moved call fails.
std::vector<Call> driver_reset() {
  return {C(5), C(0), C(23, {1}), C(10, {0}), C(6, {1})};
}

TEST(Pump, WithoutADriverEveryCallReturnsEscapeAndNothingHappens) {
  // Both files are on the drive, so the 27 below cannot come from a missing one; A_result0 staying
  // 0 shows that no set-up was tried.
  Drive drive;
  drive.song("S.ROL", kSong);
  drive.bank("B.BNK", small_bank());
  // No driver: any driver call would stop the machine with a fault (vector 0000:0000).
  drive.run([] {
    EXPECT_EQ(music::A_use(), 0);
    name_song();
    music::A_turn_on();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(A_play_music(), 27);
    EXPECT_EQ(music::A_play_pos, 0);
    EXPECT_EQ(music::A_result0, 0);
    EXPECT_FALSE(music::instr_list);
    music::A_play_pause_on();
    music::A_play_pause_off();
    music::A_play_off();
  });
}

TEST(Pump, AFailedSetUpReturnsEscapeAndEveryLaterCallTriesAgainFromADriverReset) {
  Drive drive;
  drive.bank("B.BNK", small_bank());
  run_with_driver(drive, [](pc::Machine&, RecordingDriver& d) {
    music::A_rol_name("NONE.ROL");
    music::A_bank_name("B.BNK");
    for (int i = 0; i < 3; ++i) {
      // Cleared on each round, so every call has to show a complete reset of its own.
      d.clear();
      EXPECT_EQ(A_play_music(), 27);
      EXPECT_EQ(music::A_result0, -2);
      EXPECT_EQ(music::A_play_pos, 0);
      EXPECT_EQ(d.calls, driver_reset());
    }
    // The song is still missing too; -6 instead of -2 shows that the bank's failure is the one
    // reported.
    music::A_bank_name("NONE.BNK");
    EXPECT_EQ(A_play_music(), 27);
    EXPECT_EQ(music::A_result0, -6);
  });
}

TEST(Pump, TheFirstCallSetsUpWithoutSendingAndTheSecondSendsTheFirstBatch) {
  run_with_song(kSong, [](pc::Machine&, RecordingDriver& d) {
    name_song();
    EXPECT_EQ(A_play_music(), 0);
    EXPECT_EQ(music::A_play_pos, 1);
    EXPECT_EQ(music::A_result1, 1);
    EXPECT_EQ(music::A_result2, 1);
    // The counts are unsigned, so a sum of zero means that none of the three calls was made.
    EXPECT_EQ(count_of(d.calls, 12) + count_of(d.calls, 14) + count_of(d.calls, 16), 0u);
    const std::size_t first = d.calls.size();
    EXPECT_EQ(A_play_music(), 0);
    EXPECT_EQ(d.calls[first], C(12, {0}));
    // One for each note of the song. It all fits in a single batch, which is why the position goes
    // straight to 2 and A_result1 drops to 0.
    EXPECT_EQ(count_of(d.since(first), 14), 3u);
    EXPECT_EQ(music::A_result1, 0);
    EXPECT_EQ(music::A_play_pos, 2) << "all sent";
  });
}

TEST(Pump, WithRepetitionTheEndReturnsReturnAndTheSongIsSentAgainFromMemory) {
  run_with_song(kSong, [](pc::Machine&, RecordingDriver& d) {
    name_song();
    music::A_turn_on();
    // pump_to_end gives the number of calls it took. The position goes 1, 2, 3 and then, with
    // repetition on, back to 1 instead of 0.
    EXPECT_EQ(pump_to_end(), 4);  // set-up, batch, status (ended), end
    EXPECT_EQ(music::A_play_pos, 1);
    EXPECT_EQ(count_of(d.calls, 18), 2u) << "the set-up's and the replay's";
    const std::size_t replay = d.calls.size();
    EXPECT_EQ(pump_to_end(), 3);  // batch, status, end: no set-up
    EXPECT_EQ(count_of(d.since(replay), 14), 3u);
    // A driver reset would begin with a call 5 of its own, so a count of one also shows that the
    // replay did no reset.
    EXPECT_EQ(count_of(d.since(replay), 5), 1u) << "the replay's halt only";
  });
}

TEST(Pump, WithoutRepetitionTheEndReleasesTheSongAndTheNextCallSetsItUpAgain) {
  run_with_song(kSong, [](pc::Machine&, RecordingDriver& d) {
    // A reference to a live counter: it is read again after the pump has run, so a copy would stay
    // at its first value.
    const int& hook_calls = count_end_hook();
    name_song();
    // Done before the free memory is read, so that whatever the card's set-up takes is not counted
    // against the song.
    music::A_init_card();
    const unsigned long before = pc::farcoreleft();
    EXPECT_EQ(pump_to_end(), 4);
    EXPECT_EQ(hook_calls, 1);
    EXPECT_EQ(music::A_play_pos, 0);
    EXPECT_FALSE(music::instr_list);
    EXPECT_EQ(pc::farcoreleft(), before);
    // Five is the length of driver_reset(): the reset has to be the very last thing sent.
    const auto tail = d.since(d.calls.size() - 5);
    EXPECT_EQ(tail, driver_reset()) << "stopped: released, then the driver reset";
    const std::size_t again = d.calls.size();
    // The next call starts over with the reset's first call, where a repeated song would go on
    // from position 1.
    EXPECT_EQ(A_play_music(), 0);
    EXPECT_EQ(d.calls[again], C(5));
    EXPECT_EQ(music::A_play_pos, 1);
  });
}

TEST(Pump, InFastModeTheDriversStatusAloneEndsTheSong) {
  run_with_song(kSong, [](pc::Machine&, RecordingDriver& d) {
    name_song();
    ASSERT_EQ(A_play_music(), 0);
    ASSERT_EQ(A_play_music(), 0);
    ASSERT_EQ(music::A_play_pos, 2);
    // Nonzero means still playing. The song may not end until this becomes 0, whatever the tick
    // count says.
    d.status = 1;
    d.set_count(16 * 100);  // far past the last tick: not looked at in fast mode
    // Two hundred BIOS ticks are well over the ninety of the end wait used with tracking, so a
    // wait running by mistake would end the song here.
    for (int i = 0; i < 200; ++i) {
      d.set_bios_tick(d.bios_tick() + 1);
      ASSERT_EQ(A_play_music(), 0);
    }
    EXPECT_EQ(music::A_play_pos, 2);
    EXPECT_EQ(music::A_this_tick, 0);
    EXPECT_EQ(music::A_result2, 1);
    d.status = 0;
    // The end takes two calls: this one sees the status and moves to position 3, still returning
    // 0, and the next returns 13.
    EXPECT_EQ(A_play_music(), 0);
    EXPECT_EQ(music::A_play_pos, 3);
    EXPECT_EQ(A_play_music(), 13);
  });
}

TEST(Pump, WithTrackingTheSongEndsNinetyBiosTicksAfterReachingItsLastTick) {
  run_with_song(kSong, [](pc::Machine&, RecordingDriver& d) {
    name_song();
    // Turns tracking on: the pump now follows the driver's count, which runs at 16 to a song tick.
    music::A_fast_off();
    ASSERT_EQ(A_play_music(), 0);
    ASSERT_EQ(A_play_music(), 0);
    d.status = 1;          // the driver never reports the end
    d.set_count(16 * 15);  // tick 15: the last tick is 16
    ASSERT_EQ(A_play_music(), 0);
    // Zero means that no wait is running; otherwise it holds the BIOS tick the wait began at.
    EXPECT_EQ(music::A_music_end_count, 0u);
    d.set_bios_tick(1000);
    d.set_count(16 * 16);
    ASSERT_EQ(A_play_music(), 0);
    EXPECT_EQ(music::A_this_tick, 16);
    EXPECT_EQ(music::A_music_end_count, 1000u) << "the wait begins";
    // 1089 - 1000 is 89 ticks, one short of the end; 1090 makes it 90.
    d.set_bios_tick(1089);
    ASSERT_EQ(A_play_music(), 0);
    EXPECT_EQ(music::A_play_pos, 2);
    d.set_bios_tick(1090);
    ASSERT_EQ(A_play_music(), 0);
    EXPECT_EQ(music::A_play_pos, 3);
    // Cleared again, so the next song does not start with an old wait.
    EXPECT_EQ(music::A_music_end_count, 0u);
    EXPECT_EQ(A_play_music(), 13);
  });
}

TEST(Pump, PauseStopsAndKeysOffEveryVoiceAndResumeStartsAgainLeavingTheStateAlone) {
  run_with_song(kSong, [](pc::Machine&, RecordingDriver& d) {
    name_song();
    ASSERT_EQ(A_play_music(), 0);
    ASSERT_EQ(A_play_music(), 0);
    const int pos = music::A_play_pos;
    const int active = music::A_active;
    d.clear();
    music::A_play_pause_on();
    // The stop comes first and then a key-off for each of the eleven voices. Resuming sends the
    // start alone and keys no note on again.
    std::vector<Call> expected = {C(3, {0})};
    for (int v = 0; v < 11; ++v) expected.push_back(C(20, {v}));
    EXPECT_EQ(d.calls, expected);
    d.clear();
    music::A_play_pause_off();
    EXPECT_EQ(d.calls, (std::vector<Call>{C(3, {1})}));
    EXPECT_EQ(music::A_play_pos, pos);
    EXPECT_EQ(music::A_active, active);
  });
}

TEST(Pump, StopAfterAFailedSetUpReleasesNothingResetsTheDriverAndCallsTheHookOnce) {
  Drive drive;
  drive.bank("B.BNK", small_bank());
  run_with_driver(drive, [](pc::Machine&, RecordingDriver& d) {
    const int& hook_calls = count_end_hook();
    music::A_rol_name("NONE.ROL");
    music::A_bank_name("B.BNK");
    // The failed set-up left nothing behind, so the free memory read next must be the same after
    // the stop. The hook is called all the same.
    ASSERT_EQ(A_play_music(), 27);
    const unsigned long before = pc::farcoreleft();
    d.clear();
    music::A_play_off();
    EXPECT_EQ(d.calls, driver_reset());
    EXPECT_EQ(hook_calls, 1);
    EXPECT_EQ(pc::farcoreleft(), before);
    EXPECT_EQ(music::A_play_pos, 0);
  });
}

// The two handles the next two opens get: a file the player left open takes one of them.
std::pair<int, int> next_handles() {
  const int a = pc::open("S.ROL", pc::O_RDONLY | pc::O_BINARY);
  // Opened while the first is still open: closing that one earlier would give both opens the same
  // handle and hide a file left open.
  const int b = pc::open("B.BNK", pc::O_RDONLY | pc::O_BINARY);
  pc::close(a);
  pc::close(b);
  return {a, b};
}

TEST(Pump, OnceTheDriverIsRemovedNoCallReachesItAndStopReleasesTheSongStillSetUp) {
  run_with_song(kSong, [](pc::Machine&, RecordingDriver& d) {
    const int& hook_calls = count_end_hook();
    name_song();
    music::A_init_card();
    const unsigned long before = pc::farcoreleft();
    // DOS hands out the lowest free handle, so this pair comes back only when the player has
    // closed both of its files.
    const std::pair<int, int> handles = next_handles();
    ASSERT_EQ(A_play_music(), 0);
    ASSERT_EQ(A_play_music(), 0);
    ASSERT_TRUE(music::instr_list);
    ASSERT_NE(next_handles(), handles) << "the song and the bank are open";
    // The driver is removed in the middle of the song, with its memory and files still held. Its
    // last call is C(1), and the call count taken next must not grow again.
    ASSERT_EQ(music::A_unsound(), 1);
    EXPECT_EQ(music::A_sound_driver, 0);
    EXPECT_EQ(d.calls.back(), C(1));
    // Any call now would go to vector 0000:0000 and stop the machine with a fault.
    const std::size_t calls = d.calls.size();
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(A_play_music(), 27);
      music::A_play_pause_on();
      music::A_play_pause_off();
    }
    EXPECT_EQ(hook_calls, 0);
    ASSERT_TRUE(music::instr_list) << "the pump alone releases nothing";
    // Stopping must free the memory and close both files without the driver, and still call the
    // hook once.
    music::A_play_off();
    EXPECT_EQ(d.calls.size(), calls);
    EXPECT_EQ(hook_calls, 1);
    EXPECT_EQ(music::A_play_pos, 0);
    EXPECT_FALSE(music::instr_list);
    for (const auto& rec : music::A_recs) {
      EXPECT_FALSE(rec.note_data || rec.instr_data || rec.vol_data || rec.pitch_data);
    }
    EXPECT_FALSE(music::A_recs[0].tempo_data);
    EXPECT_EQ(pc::farcoreleft(), before);
    EXPECT_EQ(next_handles(), handles) << "the song and the bank are closed";
    // A second stop finds neither a driver nor a song, so the hook stays at one call.
    music::A_play_off();
    EXPECT_EQ(hook_calls, 1) << "nothing is left to release";
    EXPECT_EQ(A_play_music(), 27);
    EXPECT_EQ(d.calls.size(), calls);
  });
}

// A song's text and the length expected of it. endbeat counts whole beats: 11 ticks at 4 to a beat
// give 2.
struct LengthCase {
  std::string song;
  int seconds;
  int endtick;
  int endbeat;
};

TEST(SongLength, SpansBetweenTempoEventsAreAddedAndRoundedToTheNearestSecond) {
  const std::string base = "ticks_per_beat 4\nbeats_per_measure 3\nbasic_tempo 120\n";
  // 480 ticks are 120 beats, 60 s at 120 bpm. With the tempo doubled at tick 240 the halves take
  // 30 s and 15 s. The longest voice sets the end, so voice 3 gives 480 ticks. The divisor is
  // ticks per beat times tempo in 16 bits: a basic tempo of 0.5 is cut to 0, and 512 * 128 = 65536
  // wraps to 0, and both give a length of 0.
  const LengthCase cases[] = {
      {base + "tempo 0 1.0\nvoice 0\n notes C4/480", 60, 480, 120},
      {base + "tempo 0 1.0\ntempo 240 2.0\nvoice 0\n notes C4/480", 45, 480, 120},
      {base + "tempo 240 2.0\nvoice 0\n notes C4/480", 45, 480, 120},  // before it: basic tempo
      {base + "voice 0\n notes C4/480", 60, 480, 120},                 // no tempo event at all
      {base + "tempo 0 1.0\nvoice 0\n notes C4/12", 2, 12, 3},         // 1.5 s rounds up
      {base + "tempo 0 1.0\nvoice 0\n notes C4/11", 1, 11, 2},         // 1.375 s rounds down
      {base + "tempo 0 1.0\nvoice 0\n notes C4/100\nvoice 3\n notes C4/480", 60, 480, 120},
      {base + "tempo 0 0.001\nvoice 0\n notes C4/4", 60, 4, 1},  // a tempo below 1 bpm is 1
      {"ticks_per_beat 4\nbasic_tempo 0.5\nvoice 0\n notes C4/4", 0, 4, 1},        // divisor 0
      {"ticks_per_beat 512\nbasic_tempo 128\nvoice 0\n notes C4/512", 0, 512, 1},  // 65536 wraps
  };
  Drive drive;
  drive.bank("B.BNK", small_bank());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    drive.song(std::string("L").append(std::to_string(i)).append(".ROL"), cases[i].song);
  }
  run_with_driver(drive, [&](pc::Machine&, RecordingDriver&) {
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const std::string name = std::string("L").append(std::to_string(i)).append(".ROL");
      ASSERT_EQ(music::A_setup_melo(name.c_str(), "B.BNK"), 0) << name;
      EXPECT_EQ(music::A_end_time(), cases[i].seconds) << cases[i].song;
      EXPECT_EQ(music::A_endtick, cases[i].endtick) << name;
      EXPECT_EQ(music::A_endbeat, cases[i].endbeat) << name;
      // The first eight songs start with the base text and its 3 beats to a measure; the last two
      // name none and get 4.
      EXPECT_EQ(music::A_BPM, i < 8 ? 3 : 4) << name;
      // Each song is released before the next is set up, so no case runs on what an earlier one
      // holds.
      music::A_un_init();
    }
  });
}

TEST(SongLength, ThePumpKeepsItAndABasicTempoBelowOneIsHandedOverForTheDriverToHold) {
  run_with_song(
      "ticks_per_beat 4\nbasic_tempo 0.5\ntempo 0 1.0\nvoice 0\n notes C4/4",
      [](pc::Machine&, RecordingDriver& d) {
        name_song();
        ASSERT_EQ(A_play_music(), 0);
        EXPECT_EQ(music::A_play_endtime, 0);
        // The basic tempo of 0.5 goes out as the whole number 0, with the 4 ticks per beat after
        // it; the pump does not raise it to 1 as it does the song's own event below.
        EXPECT_EQ(d.of(9), (std::vector<Call>{C(9, {0, 0, 4})}));
        ASSERT_EQ(A_play_music(), 0);
        EXPECT_EQ(d.of(9).back(), C(9, {1, 0, 4})) << "the song's tempo event is held at 1";
      });
}

}  // namespace
