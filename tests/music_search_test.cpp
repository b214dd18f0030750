// The next-event search: order by tick, kind and voice; take, undo and rewind.
#include <random>
#include <tuple>

#include "tests/music_test_support.h"

namespace {

using namespace music_test;
using music::A_recs;
using music::change;

constexpr int I = music::A_EVENT_INSTR, V = music::A_EVENT_VOLUME, P = music::A_EVENT_PITCH,
              T = music::A_EVENT_TEMPO, N = music::A_EVENT_NOTE;

// Every member of a voice's record, for comparing two records without their padding bytes.
auto members(const music::EVENT_REC& r) {
  // The tuple holds references, so both records must outlive the comparison. The data members
  // compare as pointers: two records are equal when they point at the same tracks, whatever those
  // tracks hold.
  return std::tie(r.note_data, r.vol_data, r.tempo_data, r.instr_data, r.pitch_data, r.note_seek,
                  r.vol_seek, r.tempo_seek, r.instr_seek, r.pitch_seek, r.now_time, r.end_time,
                  r.vol_count, r.tempo_count, r.instr_count, r.pitch_count, r.note_ptr, r.vol_ptr,
                  r.tempo_ptr, r.instr_ptr, r.pitch_ptr);
}

TEST(Search, OrderIsTickThenKindThenVoice) {
  Drive drive;
  drive.song("O.ROL", fixture_text("order.roltxt"));
  drive.run([] {
    ASSERT_EQ(load_song("O.ROL"), 1);
    // Each entry is code, voice, tick, two values and a name; for a note the values are pitch and
    // duration. At tick 48 voice 7's instrument comes before voice 2's pitch change although its
    // voice number is higher, because kind outranks voice. Voice 4's note 64 has duration 0, so
    // its note 65 also falls on tick 0 and both come out before voice 7 gets its turn.
    const std::vector<Taken> expected = {
        {I, 4, 0, 0, 0, "piano1"}, {T, 0, 0, 1000, 0, ""},    {N, 0, 0, 0, 96, ""},
        {N, 2, 0, 0, 48, ""},      {N, 4, 0, 64, 0, ""},      {N, 4, 0, 65, 8, ""},
        {N, 7, 0, 0, 48, ""},      {I, 7, 48, 0, 0, "BASS1"}, {P, 2, 48, 1500, 0, ""},
        {N, 2, 48, 62, 4, ""},     {N, 7, 48, 67, 4, ""},     {V, 0, 96, 500, 0, ""},
        {T, 0, 96, 2000, 0, ""},   {N, 0, 96, 60, 4, ""},
    };
    EXPECT_EQ(take_all(), expected);
    // A drained song keeps answering with code 0, which the loops in these tests use as their end
    // mark.
    EXPECT_EQ(take_next().code, 0);
  });
}

TEST(Search, VoiceSearchReportsItsSoonestEvent) {
  Drive drive;
  drive.song("O.ROL", fixture_text("order.roltxt"));
  drive.run([] {
    ASSERT_EQ(load_song("O.ROL"), 1);
    int soonest = 0;
    EXPECT_EQ(music::A_voice_event_search(7, &soonest), N);  // the rest at 0, before tick 48
    EXPECT_EQ(soonest, 0);
    // A voice with nothing left gives code 0 and sets the tick to -1, since 0 is a valid tick.
    EXPECT_EQ(music::A_voice_event_search(5, &soonest), 0);
    EXPECT_EQ(soonest, -1);
    int voice = -1;
    EXPECT_EQ(music::A_next_event_search(&voice), I);
    EXPECT_EQ(voice, 4);
    EXPECT_EQ(music::A_next_event_search(&voice), I);  // nothing was taken
  });
}

TEST(Search, TakeThenUndoGivesTheSameEventAgain) {
  Drive drive;
  drive.song("O.ROL", fixture_text("order.roltxt"));
  drive.run([] {
    ASSERT_EQ(load_song("O.ROL"), 1);
    const std::vector<Taken> plain = take_all();
    // take_all has run every track to its end, so the song must be rewound before the second pass.
    music::A_replay_sub(0);
    std::vector<Taken> with_undo;
    for (;;) {
      const Taken first = take_next();
      if (first.code == 0) break;
      // The undo comes directly after its take, so it steps back over that same record. Every
      // event of the song goes through this once, and the final comparison shows that no step was
      // lost or doubled.
      music::A_undo_event(first.code, first.voice);
      const Taken again = take_next();
      EXPECT_EQ(again, first);
      with_undo.push_back(again);
    }
    EXPECT_EQ(with_undo, plain);
  });
}

TEST(Search, UndoOfANoteSubtractsExactlyItsDuration) {
  Drive drive;
  // The voice's time is the running sum of durations: 0, then 7, then 7 + 5 = 12. Undoing the
  // second note must give 12 - 5 = 7 and leave the index at 1, on the note to be taken again.
  drive.song("U.ROL", "voice 3\n notes 60/7 62/5");
  drive.run([] {
    ASSERT_EQ(load_song("U.ROL"), 1);
    EXPECT_EQ(take_next().b, 7);
    EXPECT_EQ(A_recs[3].now_time, 7);
    EXPECT_EQ(take_next().b, 5);
    EXPECT_EQ(A_recs[3].now_time, 12);
    music::A_undo_event(N, 3);
    EXPECT_EQ(A_recs[3].now_time, 7);
    EXPECT_EQ(A_recs[3].note_ptr, 1);
    EXPECT_EQ(music::note_rec.note, 62);  // the copy keeps what the take left
  });
}

TEST(Search, UndoOfAnUnknownCodeDoesNothing) {
  Drive drive;
  drive.song("U.ROL", "voice 3\n notes 60/7\n volume 0 1");
  drive.run([] {
    ASSERT_EQ(load_song("U.ROL"), 1);
    const music::EVENT_REC before = A_recs[3];
    // Code 0 is what a take returns at the end of the song, so passing it on to undo must leave
    // the record as it was.
    music::A_undo_event(0, 3);
    music::A_undo_event(6, 3);
    music::A_undo_event(-1, 3);
    EXPECT_TRUE(members(before) == members(A_recs[3]));
  });
}

TEST(Search, NegativeTimesAreAbsentAndBlockTheirTrack) {
  Drive drive;
  // The volume at -5 heads its track and is never taken, so the valid one at 10 behind it stays
  // out of reach. Only the pitch change at 3 comes out.
  drive.song("NEG.ROL", R"(
    voice 1
      volume -5 0.5
      volume 10 0.7
      instr -1 piano1
      pitch 3 1.0
  )");
  drive.run([] {
    ASSERT_EQ(load_song("NEG.ROL"), 1);
    const auto events = take_all();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, P);
    // The counts hold what is still to be taken, so the blocked tracks keep their full 2 and 1.
    EXPECT_EQ(A_recs[1].vol_count, 2);
    EXPECT_EQ(A_recs[1].instr_count, 1);
  });
}

TEST(Search, ANoteOfDurationZeroSharesItsTickWithTheNext) {
  Drive drive;
  // Note 60 lasts from 0 to 4, 61 starts and ends at 4, and 62 starts at 4 too. Within a voice,
  // notes on one tick keep their track order.
  drive.song("Z.ROL", "voice 6\n notes 60/4 61/0 62/4");
  drive.run([] {
    ASSERT_EQ(load_song("Z.ROL"), 1);
    const auto events = take_all();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].tick, 4);
    EXPECT_EQ(events[2].tick, 4);
    EXPECT_EQ(events[1].a, 61);
  });
}

TEST(Search, TempoEventsComeFromVoiceZeroOnly) {
  Drive drive;
  drive.song("T.ROL", "tempo 0 1\ntempo 8 2\ntempo 16 3\nvoice 5\n notes 60/20");
  drive.run([] {
    ASSERT_EQ(load_song("T.ROL"), 1);
    int tempos = 0;
    for (const Taken& t : take_all()) {
      if (t.code == T) {
        EXPECT_EQ(t.voice, 0);
        ++tempos;
      }
    }
    EXPECT_EQ(tempos, 3);
    for (int v = 1; v < music::kVoices; ++v) EXPECT_EQ(A_recs[v].tempo_count, 0);
  });
}

// Whatever the takes, undos and rewinds, each counted track's count + index is its size.
TEST(Search, CountPlusIndexStaysTheTrackSize) {
  Drive drive;
  drive.song("O.ROL", fixture_text("order.roltxt"));
  drive.run([] {
    ASSERT_EQ(load_song("O.ROL"), 1);
    // Pitch sizes are taken from the records right after loading, while no pitch event has been
    // taken and the count is still the whole track.
    int pitches[music::kVoices];
    for (int v = 0; v < music::kVoices; ++v) pitches[v] = A_recs[v].pitch_count;
    // The fixed seed repeats the same sequence of steps on every run, so a failure can be
    // reproduced.
    std::mt19937 rng(7);
    Taken last;
    bool can_undo = false;
    for (int step = 0; step < 2000; ++step) {
      // Of ten values, 0 to 5 take, 6 to 8 undo and 9 rewinds. A draw of 6 to 8 with nothing to
      // undo changes nothing. The flag allows one undo per successful take and none after a
      // rewind, when the index is back at the start.
      const unsigned r = rng() % 10;
      if (r < 6) {
        last = take_next();
        can_undo = last.code != 0;
      } else if (r < 9 && can_undo) {
        music::A_undo_event(last.code, last.voice);
        can_undo = false;
      } else if (r == 9) {
        music::A_replay_sub(0);
        can_undo = false;
      }
      const auto& v0 = A_recs[0];
      ASSERT_EQ(v0.tempo_count + v0.tempo_ptr, change.tempo_count);
      for (int v = 0; v < music::kVoices; ++v) {
        const auto& e = A_recs[v];
        ASSERT_EQ(e.instr_count + e.instr_ptr, change.instr_count[v]);
        ASSERT_EQ(e.vol_count + e.vol_ptr, change.vol_count[v]);
        ASSERT_EQ(e.pitch_count + e.pitch_ptr, pitches[v]);
        // Notes have no count that runs down, so only the upper bound of their index is checked.
        ASSERT_LE(e.note_ptr, change.note_count[v]);
      }
    }
  });
}

TEST(Search, RewindStartsTheSongAgainAndOtherStartTicksChangeNothing) {
  Drive drive;
  drive.song("O.ROL", fixture_text("order.roltxt"));
  drive.run([] {
    ASSERT_EQ(load_song("O.ROL"), 1);
    const auto first = take_all();
    // The song is drained at this point, so code 0 after a start tick of 5 shows that the call did
    // not rewind it.
    music::A_replay_sub(5);
    EXPECT_EQ(take_next().code, 0);
    music::A_replay_sub(0);
    EXPECT_EQ(take_all(), first);
  });
}

}  // namespace
