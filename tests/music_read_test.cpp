// The song reader: header, tempo track, note tracks in blocks, counted tracks, and what damaged
// or short files give.
#include <cstring>

#include "tests/music_test_support.h"

namespace {

using namespace music_test;
using music::A_recs;
using music::change;

constexpr int kEmptyVoiceBytes = 4 * 15 + 4 * 2;  // four name fields, end time and three counts

TEST(SongHeader, FieldsAreReadAsTheyStandAndSpareBytesDoNotMatter) {
  Drive drive;
  drive.song("A.ROL", R"(
    version 1 4
    ticks_per_beat 48
    beats_per_measure 3
    mode 255
    basic_tempo 132.5
    fill 0xAB
  )");
  drive.run([] {
    music::A_ROL_FILE_REC rec;
    ASSERT_EQ(load_song("A.ROL", &rec), 1);
    EXPECT_EQ(+rec.rol_head.major, 1);
    EXPECT_EQ(+rec.rol_head.minor, 4);
    EXPECT_EQ(+rec.rol_head.ticks_per_beat, 48);
    EXPECT_EQ(+rec.rol_head.beats_per_measure, 3);
    EXPECT_EQ(+rec.rol_head.music_mode, -1);
    EXPECT_FLOAT_EQ(+rec.rol_head.basic_tempo, 132.5f);
    EXPECT_EQ(+rec.rol_head.filler3[0], 0xAB);
    EXPECT_EQ(+rec.rol_head.filler1[39], static_cast<signed char>(0xAB));
  });
}

TEST(SongHeader, ExactlyTheHeaderReadsButDoesNotLoad) {
  Drive drive;
  drive.song("H201.ROL", "truncate 201");
  drive.song("H200.ROL", "truncate 200");
  drive.run([] {
    music::A_ROL_FILE_REC rec{};
    rec.ID = static_cast<std::int16_t>(pc::open("H201.ROL", pc::O_RDONLY | pc::O_BINARY));
    EXPECT_EQ(music::A_read_rol_head(&rec), 1);
    pc::close(rec.ID);
    rec.ID = static_cast<std::int16_t>(pc::open("H200.ROL", pc::O_RDONLY | pc::O_BINARY));
    EXPECT_EQ(music::A_read_rol_head(&rec), 0);
    pc::close(rec.ID);
    EXPECT_EQ(load_song("H201.ROL"), 0);  // the tempo count is missing
    EXPECT_EQ(load_song("H200.ROL"), 0);
  });
}

TEST(TempoTrack, CountZeroSkipsSixBytesAndAllocatesNothing) {
  Drive drive;
  drive.song("T0.ROL", "voice 0\n notes 60/4");
  drive.run([] {
    ASSERT_EQ(load_song("T0.ROL"), 1);
    EXPECT_EQ(change.tempo_count, 0);
    EXPECT_FALSE(A_recs[0].tempo_data);
    EXPECT_EQ(A_recs[0].tempo_count, 0);
    // 201 header + 2 count + 6 skipped, then the 15-byte name field and the end time.
    EXPECT_EQ(A_recs[0].note_seek - 4, 209 + 15 + 2);
    EXPECT_EQ(A_recs[0].note_data[0].note, 60);
  });
}

TEST(TempoTrack, ThreeRecordsHangOnVoiceZeroAndAreShared) {
  Drive drive;
  drive.song("T3.ROL", "tempo 0 1.0\ntempo 96 1.5\ntempo 192 0.5");
  drive.run([] {
    ASSERT_EQ(load_song("T3.ROL"), 1);
    EXPECT_EQ(change.tempo_count, 3);
    EXPECT_EQ(A_recs[0].tempo_count, 3);
    EXPECT_EQ(A_recs[0].tempo_seek, 203 + 18);
    EXPECT_EQ(A_recs[0].tempo_data[2].time, 192);
    EXPECT_FLOAT_EQ(+A_recs[0].tempo_data[1].tempo, 1.5f);
    for (int v = 1; v < music::kVoices; ++v) {
      EXPECT_EQ(A_recs[v].tempo_count, 0) << v;
      EXPECT_EQ(A_recs[v].tempo_data, A_recs[0].tempo_data) << v;
      EXPECT_EQ(A_recs[v].tempo_seek, A_recs[0].tempo_seek) << v;
    }
    EXPECT_EQ(A_recs[0].note_seek, 203 + 18 + 15 + 2);
  });
}

TEST(TempoTrack, NegativeCountIsAnEmptyTrack) {
  Drive drive;
  drive.song("TN.ROL", "tempo_count -3\nvoice 0\n notes 60/4");
  drive.run([] {
    ASSERT_EQ(load_song("TN.ROL"), 1);
    EXPECT_EQ(change.tempo_count, -3);
    EXPECT_EQ(A_recs[0].tempo_count, -3);
    EXPECT_EQ(A_recs[0].note_seek - 4, 209 + 15 + 2);
    const auto events = take_all();
    ASSERT_EQ(events.size(), 1u);  // the note, no tempo event
    EXPECT_EQ(events[0].code, music::A_EVENT_NOTE);
  });
}

struct BlockCase {
  int notes;
};
class NoteBlocks : public ::testing::TestWithParam<BlockCase> {};

// 1024 notes fill one block; the 1025th comes from a second block.
TEST_P(NoteBlocks, TrackIsAssembledWholeWithItsLastNote) {
  const int n = GetParam().notes;
  Drive drive;
  const std::string leading = n > 1 ? "(60/1)x" + std::to_string(n - 1) : "";
  drive.song("B.ROL", "voice 2\n notes " + leading + " 72/1\n instr 0 piano1");
  drive.run([n] {
    ASSERT_EQ(load_song("B.ROL"), 1);
    EXPECT_EQ(change.note_count[2], n);
    EXPECT_EQ(A_recs[2].end_time, n);
    if (n > 1) {
      EXPECT_EQ(A_recs[2].note_data[n - 2].note, 60);
    }
    EXPECT_EQ(A_recs[2].note_data[n - 1].note, 72);
    EXPECT_EQ(A_recs[2].instr_count, 1);
    EXPECT_STREQ(A_recs[2].instr_data[0].inst_name, "piano1");
    EXPECT_FALSE(music::temp_notehead);
    EXPECT_FALSE(music::temp_notetail);
  });
}
INSTANTIATE_TEST_SUITE_P(Sizes, NoteBlocks,
                         ::testing::Values(BlockCase{1}, BlockCase{1023}, BlockCase{1024},
                                           BlockCase{1025}, BlockCase{2048}, BlockCase{2049},
                                           BlockCase{8191}));

TEST(NoteTrack, TheNoteThatCrossesTheEndTimeIsKept) {
  Drive drive;
  drive.song("X.ROL", "voice 1\n notes 60/4 62/4 64/4\n end 10\n instr 0 organ2");
  drive.run([] {
    ASSERT_EQ(load_song("X.ROL"), 1);
    // The third note passes the end time and is the last; the instrument track follows it.
    EXPECT_EQ(change.note_count[1], 3);
    EXPECT_EQ(A_recs[1].end_time, 10);
    EXPECT_EQ(A_recs[1].note_data[2].note, 64);
    ASSERT_EQ(A_recs[1].instr_count, 1);
    EXPECT_STREQ(A_recs[1].instr_data[0].inst_name, "organ2");
  });
}

TEST(NoteTrack, EndTimeZeroHasNoNotes) {
  Drive drive;
  // The writer puts notes in the file; with end time 0 the reader takes none of them, so the
  // next track's name field begins right after the end time in the reader's view.
  drive.song("Z.ROL", "voice 3\n end 0\n instr 0 piano1");
  drive.run([] {
    ASSERT_EQ(load_song("Z.ROL"), 1);
    EXPECT_EQ(change.note_count[3], 0);
    EXPECT_EQ(A_recs[3].instr_count, 1);
    EXPECT_STREQ(A_recs[3].instr_data[0].inst_name, "piano1");
    EXPECT_FALSE(A_recs[3].note_data);
  });
}

// Both positions end past their records: the instrument track starts 17 bytes after the notes.
TEST(NoteTrack, NoteSeekIsInstrSeekLessSeventeen) {
  Drive drive;
  drive.song("S.ROL", fixture_text("order.roltxt"));
  drive.run([] {
    ASSERT_EQ(load_song("S.ROL"), 1);
    for (int v = 0; v < music::kVoices; ++v) {
      EXPECT_EQ(A_recs[v].note_seek, A_recs[v].instr_seek - 17 - 14 * A_recs[v].instr_count) << v;
      EXPECT_EQ(A_recs[v].now_time, 0);
      EXPECT_EQ(A_recs[v].note_ptr, 0);
    }
  });
}

TEST(WholeSong, EmptyVoicesLoadAndAreExhausted) {
  Drive drive;
  drive.song("E.ROL", "");
  drive.run([] {
    ASSERT_EQ(load_song("E.ROL"), 1);
    for (int v = 0; v < music::kVoices; ++v) EXPECT_EQ(change.note_count[v], 0);
    int voice = 99;
    void* sentinel = &voice;
    void* buffer = sentinel;
    EXPECT_EQ(music::A_find_next_event(&voice, &buffer), 0);
    EXPECT_EQ(voice, 0);
    EXPECT_EQ(buffer, sentinel);
  });
}

TEST(WholeSong, FileEndingAfterTheLastPitchRecordLoads) {
  Drive drive;
  auto bytes = rol_bytes("voice 10\n notes 60/4\n pitch 0 1.0");
  drive.write("P.ROL", bytes);
  drive.run([] {
    ASSERT_EQ(load_song("P.ROL"), 1);
    EXPECT_EQ(A_recs[10].pitch_count, 1);
    EXPECT_EQ(change.note_count[10], 1);
  });
}

// ---------------------------------------------------------------------------------------------
// Damaged files.

TEST(DamagedSong, NoteTrackEndingBeforeItsEndTimeFails) {
  Drive drive;
  auto bytes = rol_bytes("voice 10\n notes 60/4 60/4\n end 1000");
  bytes.resize(bytes.size() - kEmptyVoiceBytes + 15 + 2);  // the file ends after the two notes
  drive.write("N.ROL", bytes);
  drive.run([] { EXPECT_EQ(load_song("N.ROL"), 0); });
}

TEST(DamagedSong, DurationsThatNeverReachTheEndTimeEndAtTheTrackLimit) {
  Drive drive;
  // Zero durations: the sum stays 0; the track would run on through the rest of the file.
  drive.song("D.ROL", "voice 0\n notes (60/0)x9000\n end 5");
  drive.run([] { EXPECT_EQ(load_song("D.ROL"), 0); });
}

struct CountCase {
  const char* name;
  const char* text;
  int expected;
};
class CountedTracks : public ::testing::TestWithParam<CountCase> {};

TEST_P(CountedTracks, SizeMustFitSixteenBitsAndCountsMustNotBeNegative) {
  Drive drive;
  // Enough bytes behind every count that only the count itself can make the load fail.
  auto song = songtext::parse_rol(GetParam().text);
  ASSERT_TRUE(song.value) << song.error;
  song.value->tail.assign(70000, 0);
  drive.write("C.ROL", songtext::write_rol(*song.value));
  const int expected = GetParam().expected;
  drive.run([expected] { EXPECT_EQ(load_song("C.ROL"), expected); });
}
INSTANTIATE_TEST_SUITE_P(
    Cases, CountedTracks,
    ::testing::Values(CountCase{"instr4681", "voice 10\n pitch_count 0\n instr_count 4681", 1},
                      CountCase{"instr4682", "voice 10\n instr_count 4682", 0},
                      CountCase{"volume10922", "voice 10\n volume_count 10922", 1},
                      CountCase{"volume10923", "voice 10\n volume_count 10923", 0},
                      CountCase{"pitch10923", "voice 10\n pitch_count 10923", 0},
                      CountCase{"tempo10923", "tempo_count 10923", 0},
                      CountCase{"instrNegative", "voice 10\n instr_count -1", 0},
                      CountCase{"volumeWraps", "voice 10\n volume_count -10922", 0},
                      CountCase{"pitchNegative", "voice 3\n pitch_count -32768", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DamagedSong, FileEndingInsideACountedTrackFails) {
  Drive drive;
  auto bytes = rol_bytes("voice 10\n volume 0 1.0\n volume 4 0.5\n");
  bytes.resize(bytes.size() - (15 + 2) - 3);  // cut inside the second volume record
  drive.write("V.ROL", bytes);
  drive.run([] { EXPECT_EQ(load_song("V.ROL"), 0); });
}

// An end time or count cut off by the end of the file counts as 0, not as the value an earlier
// song left in the voice's record.
TEST(DamagedSong, ValuesCutOffByTheEndOfTheFileCountAsZero) {
  Drive drive;
  std::string full;
  for (int v = 0; v < music::kVoices; ++v) {
    full += "voice " + std::to_string(v) + "\n notes 60/50\n instr 0 piano1\n volume 0 1\n";
  }
  drive.song("FULL.ROL", full);
  auto cut = rol_bytes("voice 4\n notes 62/8");
  // Keep voices 0 to 4 whole and the first byte of voice 5's end time.
  cut.resize(209 + 5 * kEmptyVoiceBytes + 4 + 15 + 1);
  drive.write("CUT.ROL", cut);
  drive.run([] {
    ASSERT_EQ(load_song("FULL.ROL"), 1);
    ASSERT_EQ(A_recs[7].end_time, 50);
    ASSERT_EQ(load_song("CUT.ROL"), 1);
    EXPECT_EQ(A_recs[4].end_time, 8);
    EXPECT_EQ(change.note_count[4], 1);
    for (int v = 5; v < music::kVoices; ++v) {
      EXPECT_EQ(A_recs[v].end_time, 0) << v;
      EXPECT_EQ(change.note_count[v], 0) << v;
      EXPECT_EQ(A_recs[v].instr_count, 0) << v;
      EXPECT_EQ(change.instr_count[v], 0) << v;
      EXPECT_EQ(A_recs[v].vol_count, 0) << v;
      EXPECT_EQ(A_recs[v].pitch_count, 0) << v;
    }
  });
}

// ---------------------------------------------------------------------------------------------
// Out of memory: the hook is called and the load fails; nothing is read into a missing buffer.

int g_alloc_errors = 0;
void count_alloc_error() {
  ++g_alloc_errors;
}

// A note track of 32768 bytes or more has a size that, as a signed 16-bit value, asks for no
// buffer: the hook is called once and the load fails, however long the track runs on.
struct LongTrackCase {
  const char* name;
  const char* text;  // voice 5's track
  int loaded;
  int notes;  // voice 5's note count when it loads
};
class LongNoteTrack : public ::testing::TestWithParam<LongTrackCase> {};

TEST_P(LongNoteTrack, ThirtyTwoKilobytesOrMoreCallsTheHookAndFailsTheLoad) {
  const LongTrackCase c = GetParam();
  Drive drive;
  drive.song("V0.ROL", "voice 0\n notes 60/4\n");
  drive.song("L.ROL", std::string("voice 0\n notes 60/4\nvoice 5\n").append(c.text));
  unsigned long voice0_only = 0;  // free memory after a load of voice 0 alone
  drive.run([&voice0_only] {
    ASSERT_EQ(load_song("V0.ROL"), 1);
    voice0_only = pc::farcoreleft();
  });
  drive.run([&c, voice0_only] {
    g_alloc_errors = 0;
    music::A_set_alloc_error(count_alloc_error);
    EXPECT_EQ(load_song("L.ROL"), c.loaded);
    EXPECT_EQ(g_alloc_errors, c.loaded ? 0 : 1);
    EXPECT_FALSE(music::temp_notehead);
    EXPECT_FALSE(music::temp_notetail);
    EXPECT_EQ(change.note_count[0], 1) << "the voices before it are loaded";
    if (c.loaded) {
      EXPECT_EQ(change.note_count[5], c.notes);
      EXPECT_EQ(A_recs[5].note_data[c.notes - 1].note, 72);
    } else {
      EXPECT_FALSE(A_recs[5].note_data);
      EXPECT_EQ(pc::farcoreleft(), voice0_only) << "voice 5's blocks are all given back";
    }
  });
}
INSTANTIATE_TEST_SUITE_P(
    Cases, LongNoteTrack,
    ::testing::Values(LongTrackCase{"notes8191", "notes (60/1)x8190 72/1", 1, 8191},
                      LongTrackCase{"crossingNote8191", "notes (60/1)x8190 72/10\n end 8195", 1,
                                    8191},
                      LongTrackCase{"notes8192", "notes (60/1)x8191 72/1", 0, 0},
                      // The 8192nd note crosses the end time and is kept.
                      LongTrackCase{"crossingNote8192", "notes (60/1)x8191 72/10\n end 8195", 0, 0},
                      LongTrackCase{"beyond64KiB", "notes (60/1)x20000", 0, 0},
                      LongTrackCase{"neverReachesTheEnd", "notes (60/0)x9000\n end 5", 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OutOfMemory, EveryShortageCallsTheHookAndFailsTheLoad) {
  Drive drive;
  drive.song("M.ROL", R"(
    tempo 0 1.0
    voice 0
      notes (60/1)x1100
      instr 0 piano1
      volume 0 1.0
      pitch 0 1.0
    voice 9
      notes 40/4
  )");
  int failures = 0;
  for (unsigned long reserve = 0; reserve <= 22000; reserve += 250) {
    drive.run([&] {
      g_alloc_errors = 0;
      music::A_set_alloc_error(count_alloc_error);
      // Leave about `reserve` bytes for the loader.
      std::vector<pc::far_ptr<void>> held;
      while (pc::farcoreleft() > reserve + 65536) held.push_back(pc::farmalloc(65000));
      const unsigned long rest = pc::farcoreleft();
      if (rest > reserve + 32) held.push_back(pc::farmalloc(rest - reserve - 32));
      const int loaded = load_song("M.ROL");
      EXPECT_EQ(loaded == 0, g_alloc_errors > 0) << "reserve " << reserve;
      if (loaded == 1) {
        EXPECT_EQ(change.note_count[0], 1100);
        EXPECT_EQ(A_recs[0].note_data[1099].note, 60);
      } else {
        ++failures;
      }
      EXPECT_FALSE(music::temp_notehead) << "reserve " << reserve;
    });
  }
  EXPECT_GT(failures, 10);
  EXPECT_LT(failures, 88);
}

}  // namespace
