// Replay from memory and the position tracking: the replay's driver calls, the rewind, files
// opened once over many replays, memory and timbres that stay put, and the tracked position.
#include <filesystem>
#include <string>

#include "tests/player_support.h"

namespace {

using namespace player_test;
using music::A_play_music;

// The song holds nine note events (three, two and four, the two rests included) and four
// instrument events naming three different timbres. The counts 9, 4 and 3 checked below come from
// here, so a change to the song must be carried over to them.
constexpr const char* kSong = R"(
  ticks_per_beat 4
  tempo 0 1.0
  tempo 8 1.5
  voice 0
    instr 0 piano
    volume 0 0.8
    notes C4/4 E4/4 G4/8
  voice 4
    instr 0 bass
    instr 8 piano
    pitch 4 1.2
    notes C2/8 G2/8
  voice 7
    instr 0 snare
    notes C4/2 r/2 C4/2 r/2
)";

// True when the tempo stream and the streams of all voices read from their first event again. The
// tempo, instrument and volume counts are held against the totals in music::change, so a position
// set to zero with a used-up count does not pass.
bool streams_at_start() {
  bool ok =
      music::A_recs[0].tempo_ptr == 0 && music::A_recs[0].tempo_count == music::change.tempo_count;
  for (int v = 0; v < music::kVoices; ++v) {
    const auto& r = music::A_recs[v];
    ok = ok && r.note_ptr == 0 && r.now_time == 0 && r.instr_ptr == 0 && r.vol_ptr == 0 &&
         r.pitch_ptr == 0 && r.instr_count == music::change.instr_count[v] &&
         r.vol_count == music::change.vol_count[v];
  }
  return ok;
}

TEST(Replay, ResetsTheDriverRewindsTheStreamsAndHandsTheTimeBaseOverAgainInItsOwnOrder) {
  run_with_song(kSong, [](pc::Machine&, RecordingDriver& d) {
    name_song();
    // Fast mode tracks no position, so without this call A_this_tick would stay 0 and the replay
    // would have nothing to reset.
    music::A_fast_off();
    ASSERT_EQ(A_play_music(), 0);
    ASSERT_EQ(A_play_music(), 0);
    // At 4 ticks per beat a tick is 16 clocks, so this puts the driver at tick 12 for the next
    // pump call to track.
    d.set_count(16 * 12);
    ASSERT_EQ(A_play_music(), 0);
    ASSERT_GT(music::A_this_tick, 0);
    // The replay sends no voice selection, so the remembered voice has to go on matching the one
    // the driver has selected.
    const int voice = music::A_current_voice;
    d.clear();
    music::A_replay();
    // The whole list is compared, so the order counts and no other call may slip in. Call 2 sets
    // the clock to tick 0 and call 9 gives tempo 120 at tick 0, both at 4 ticks per beat.
    EXPECT_EQ(d.calls, (std::vector<Call>{C(5), C(0), C(18, {4}), C(2, {0, 4}), C(9, {120, 0, 4}),
                                          C(6, {1}), C(23, {1}), C(10, {0})}));
    EXPECT_EQ(music::A_play_pos, 1);
    EXPECT_EQ(music::A_active, 0);
    EXPECT_EQ(music::A_current_voice, voice) << "kept, not reset";
    EXPECT_EQ(music::A_this_tick, 0);
    EXPECT_EQ(music::A_tempo_pos, 0);
    EXPECT_EQ(music::A_musicpos.note_pos[0], 0);
    EXPECT_TRUE(streams_at_start());
  });
}

TEST(Replay, RewindWithANonZeroStartingTickChangesNothing) {
  run_with_song(kSong, [](pc::Machine&, RecordingDriver&) {
    ASSERT_EQ(music::A_setup_melo("S.ROL", "B.BNK"), 0);
    ASSERT_EQ(music::A_send_melo(), 0);
    // This is a copy; a reference would compare the record with itself.
    const auto before = music::A_recs[4];
    music::A_replay_sub(5);
    EXPECT_EQ(music::A_recs[4].note_ptr, before.note_ptr);
    EXPECT_EQ(music::A_recs[4].instr_ptr, before.instr_ptr);
    EXPECT_EQ(music::A_recs[4].now_time, before.now_time);
    // Shows that the batch really moved the streams, so that the return to the start below is the
    // work of A_replay_sub(0).
    EXPECT_FALSE(streams_at_start());
    music::A_replay_sub(0);
    EXPECT_TRUE(streams_at_start());
  });
}

TEST(Replay, AHundredReplaysOpenTheFilesOnceAndSendTheWholeSongEachTime) {
  Drive drive;
  drive.song("S.ROL", kSong);
  drive.bank("B.BNK", small_bank());
  run_with_driver(drive, [&](pc::Machine&, RecordingDriver& d) {
    name_song();
    music::A_turn_on();
    music::A_fast_off();
    // This call only sets the song up. Its events are all still to come, which is why the list
    // recorded from here holds all nine notes.
    ASSERT_EQ(A_play_music(), 0);
    // From here on the files could not be opened again.
    std::filesystem::remove(drive.dir() / "S.ROL");
    std::filesystem::remove(drive.dir() / "B.BNK");
    std::size_t from = d.calls.size();
    ASSERT_GT(pump_to_end(), 0);
    // Status polls say nothing about what the song sends, so they are taken out before passes are
    // compared.
    std::vector<Call> first = without_status(d.since(from));
    EXPECT_EQ(count_of(first, 14), 9u);
    EXPECT_EQ(count_of(first, 16), 4u);
    // The song's last answer selected voice 0, so a replay does not select it again first.
    ASSERT_EQ(first.front(), C(12, {0}));
    first.erase(first.begin());
    for (int play = 0; play < 100; ++play) {
      from = d.calls.size();
      ASSERT_GT(pump_to_end(), 0) << "replay " << play;
      EXPECT_EQ(without_status(d.since(from)), first) << "replay " << play;
      EXPECT_EQ(music::A_result0, 0);
      EXPECT_TRUE(streams_at_start());
      EXPECT_EQ(music::A_this_tick, 0);
      EXPECT_EQ(music::A_music_end_count, 0u);
    }
  });
}

TEST(Replay, TwoHundredReplaysLeaveTheFarHeapAndEveryTimbreWhereTheFirstSetUpPutThem) {
  run_with_song(kSong, [](pc::Machine&, RecordingDriver& d) {
    name_song();
    music::A_turn_on();
    ASSERT_EQ(A_play_music(), 0);
    // Read after the set-up, with the cached timbres already allocated, so a replay that allocates
    // and does not free would show as a smaller figure.
    const unsigned long free_bytes = pc::farcoreleft();
    std::vector<std::uint32_t> timbres;
    for (auto node = music::instr_list; node; node = node->next) timbres.push_back(node.linear());
    ASSERT_EQ(timbres.size(), 3u);
    std::vector<int> sent;  // the timbre addresses handed to the driver, as linear addresses
    for (int play = 0; play < 200; ++play) {
      const std::size_t from = d.calls.size();
      ASSERT_GT(pump_to_end(), 0);
      EXPECT_EQ(pc::farcoreleft(), free_bytes) << "replay " << play;
      std::vector<std::uint32_t> now;
      for (auto node = music::instr_list; node; node = node->next) now.push_back(node.linear());
      EXPECT_EQ(now, timbres) << "replay " << play;
      std::vector<int> addresses;
      // A far address is segment times 16 plus offset: 0x1234:0x0010 gives 0x12350. Linear
      // addresses compare equal even if the same place is named by another segment and offset.
      for (const Call& c : d.of(16, from)) addresses.push_back(c.words[1] * 16 + c.words[0]);
      // The first pass supplies the addresses that the other passes must repeat.
      if (play == 0) sent = addresses;
      EXPECT_EQ(addresses, sent) << "replay " << play;
    }
  });
}

// Sets the driver's clock to `tick` song ticks and tracks.
void track_at(RecordingDriver& d, int tick) {
  // A_clock_per_tick is known only once a song is set up, so A_setup_melo has to come first. At 16
  // clocks per tick, tick 20 is count 320.
  d.set_count(static_cast<std::uint32_t>(tick * music::A_clock_per_tick));
  music::A_middle_process();
}

// With 16 clocks per tick, count 1000 is tick 62 (62.5 cut down), and 62 over 4 ticks per beat is
// beat 15.
TEST(Tracking, TheTickIsTheDriversClockOverTheClockPerTickAndTheBeatItsQuotient) {
  constexpr const char* kThisSong = "ticks_per_beat 4\nvoice 0\n notes C4/400";
  run_with_song(kThisSong, [](pc::Machine&, RecordingDriver& d) {
    ASSERT_EQ(music::A_setup_melo("S.ROL", "B.BNK"), 0);
    d.set_count(1000);
    music::A_middle_process();
    EXPECT_EQ(music::A_this_tick, 62);
    EXPECT_EQ(music::A_beats_pos, 15);
    // The quotient 0x7FFF0 does not fit: its low 16 bits are 0xFFF0, which reads as -16 in the
    // signed tick.
    d.set_count(0x7FFF0u * 16u);  // cut to 16 bits
    music::A_middle_process();
    EXPECT_EQ(music::A_this_tick, static_cast<std::int16_t>(0xFFF0));
  });
}

// Tempo changes, voice 0's notes, voice 1's volumes, voice 2 of end time 0, voice 3 without
// volumes.
constexpr const char* kTrackedSong = R"(
  ticks_per_beat 4
  tempo 0 1.0
  tempo 96 1.2
  tempo 192 0.8
  voice 0
    notes C4/4 D4/4 E4/8
  voice 1
    volume 10 0.5
    volume 20 0.7
    volume 30 0.9
    notes C4/200
  voice 2
    volume 0 0.5
    end 0
  voice 3
    notes C4/200
)";

TEST(Tracking, NotesVolumesAndTempoEventsAreFollowedAsTheClockPassesThem) {
  run_with_song(kTrackedSong, [](pc::Machine&, RecordingDriver& d) {
    ASSERT_EQ(music::A_setup_melo("S.ROL", "B.BNK"), 0);
    // A reference, so each check reads the position as last tracked.
    const auto& pos = music::A_musicpos;
    struct Step {
      int tick, note_pos, note_tick, oldnote_tick, volume_pos, tempo_pos;
    };
    // note_pos counts the notes begun, note_tick is where the current one ends and oldnote_tick
    // where it began: at tick 7, D4 runs from 4 to 8. tempo_pos also counts events passed, but
    // volume_pos is the index of the last one, so it is still 0 at tick 15, after the event at 10,
    // and 1 at tick 20.
    const Step steps[] = {{0, 1, 4, 0, 0, 1},    {7, 2, 8, 4, 0, 1},   {8, 3, 16, 8, 0, 1},
                          {15, 3, 16, 8, 0, 1},  {20, 3, 16, 8, 1, 1}, {29, 3, 16, 8, 1, 1},
                          {100, 3, 16, 8, 2, 2}, {200, 3, 16, 8, 2, 3}};
    // The steps must stay in rising order, because tracking does not go back.
    for (const Step& s : steps) {
      track_at(d, s.tick);
      EXPECT_EQ(pos.note_pos[0], s.note_pos) << "tick " << s.tick;
      EXPECT_EQ(pos.note_tick[0], s.note_tick) << "tick " << s.tick;
      EXPECT_EQ(pos.oldnote_tick[0], s.oldnote_tick) << "tick " << s.tick;
      EXPECT_EQ(music::A_volume_pos[1], s.volume_pos) << "tick " << s.tick;
      EXPECT_EQ(music::A_tempo_pos, s.tempo_pos) << "tick " << s.tick;
      EXPECT_EQ(music::A_volume_pos[3], 0) << "no volume events";
      EXPECT_EQ(pos.note_pos[2], 0) << "end time 0";
      EXPECT_EQ(music::A_volume_pos[2], 0) << "end time 0";
    }
    // Only forward: an earlier clock changes nothing.
    track_at(d, 3);
    EXPECT_EQ(pos.note_pos[0], 3);
    EXPECT_EQ(music::A_tempo_pos, 3);
    // The position reset brings it back to the start; oldnote_tick is kept.
    music::A_etc_end_process();
    EXPECT_EQ(pos.note_pos[0], 0);
    EXPECT_EQ(pos.note_tick[0], 0);
    EXPECT_EQ(pos.oldnote_tick[0], 8);
    EXPECT_EQ(music::A_tempo_pos, 0);
    EXPECT_EQ(music::A_volume_pos[1], 0);
  });
}

TEST(Tracking, InFastModeNothingIsTrackedAndFastOffStartsItAtTheNextPumpCall) {
  constexpr const char* kThisSong = "ticks_per_beat 4\nvoice 0\n notes C4/4 D4/4 E4/400";
  run_with_song(kThisSong, [](pc::Machine&, RecordingDriver& d) {
    name_song();
    // The driver reports that it is still playing, so the pump does not take the song as ended
    // while the clock is moved by hand.
    d.status = 1;
    ASSERT_EQ(A_play_music(), 0);
    for (int i = 0; i < 5; ++i) {
      // The clock goes through ticks 10, 20, 30, 40 and 50, past the starts of all three notes.
      d.set_count(static_cast<std::uint32_t>(16 * 10 * (i + 1)));
      ASSERT_EQ(A_play_music(), 0);
      EXPECT_EQ(music::A_this_tick, 0);
      EXPECT_EQ(music::A_musicpos.note_pos[0], 0);
    }
    music::A_fast_off();
    // One call catches up with everything missed: 800 clocks are tick 50, and the third note,
    // begun at tick 8, is the current one.
    ASSERT_EQ(A_play_music(), 0);
    EXPECT_EQ(music::A_this_tick, 50);
    EXPECT_EQ(music::A_musicpos.note_pos[0], 3);
    music::A_fast_on();
    d.set_count(16 * 60);
    ASSERT_EQ(A_play_music(), 0);
    EXPECT_EQ(music::A_this_tick, 50) << "left as it was";
  });
}

}  // namespace
