// The song's set-up and tear-down against a recording driver: the driver reset, the song's time
// base, tempo and mode, the file names, the failures and what they leave behind.
#include <cstring>
#include <string>

#include "tests/player_support.h"

namespace {

using namespace player_test;
using music::A_setup_melo;

// Both voices last 8 ticks, two beats at 4 ticks a beat, and the tempo has a fraction so that its
// truncation can be seen. The cut at byte 258 further down is counted against this very text: an
// event or voice added here can move that cut out of voice 0's instruments.
constexpr const char* kSong = R"(
  ticks_per_beat 4
  basic_tempo 120.9
  voice 0
    instr 0 piano
    notes C4/4 D4/4
  voice 4
    instr 0 bass
    notes C2/8
)";

// Opens and closes a file `times` times: a handle left open by a failed set-up would run the
// DOS handle table out long before.
void expect_handles_free(int times = 20) {
  // Each turn gives its handle back, so one free entry in the table is enough to pass. The loop
  // leaks nothing itself; it fails when the set-ups run before it have already used the table up,
  // which is why callers repeat their failing case first.
  for (int i = 0; i < times; ++i) {
    const int h = pc::open("B.BNK", pc::O_RDONLY | pc::O_BINARY);
    ASSERT_GE(h, 0) << "no handle left after " << i << " opens";
    pc::close(h);
  }
}

// Comparing the whole vector pins the order and also rules out extra calls in between. Call's
// equality looks at the function number and argument words only, so tick counts and refusals play
// no part.
TEST(DriverReset, CallsHaltInitWaveSelectTransposeAndPercussiveModeInOrder) {
  Drive drive;
  run_with_driver(drive, [](pc::Machine&, RecordingDriver& d) {
    music::A_init_card();
    EXPECT_EQ(d.calls, (std::vector<Call>{C(5), C(0), C(23, {1}), C(10, {0}), C(6, {1})}));
  });
}

// The first five calls are the reset of the test above; the other four carry the song's values,
// such as 4 ticks per beat and tempo 120. kSong names no mode, and the closing C(6, {1}) is then
// the percussive one.
TEST(SetUp, ResetsTheDriverThenHandsOverTimeBaseTempoAndModeWithoutSendingAnEvent) {
  run_with_song(kSong, [](pc::Machine&, RecordingDriver& d) {
    ASSERT_EQ(A_setup_melo("S.ROL", "B.BNK"), 0);
    EXPECT_EQ(d.calls, (std::vector<Call>{C(5), C(0), C(23, {1}), C(10, {0}), C(6, {1}), C(18, {4}),
                                          C(2, {0, 4}), C(9, {120, 0, 4}), C(6, {1})}));
    EXPECT_EQ(music::A_TPB, 4);
    EXPECT_EQ(music::A_basic_tempo, 120);  // 120.9 truncated
    EXPECT_EQ(music::A_clock_per_tick, 16);
    EXPECT_EQ(music::A_current_voice, -1);
    EXPECT_EQ(music::A_active, 0);
    EXPECT_STREQ(music::rolfile.f_name, "S.ROL");
  });
}

// The expected value is the smallest power of two that makes ticks per beat times itself at least
// 60. So 15 gives 4, since 15 * 4 is exactly 60, while 14 gives 8, since 14 * 4 is only 56; from
// 60 upwards it stays at 1.
TEST(SetUp, ClockPerTickIsThePowerOfTwoThatBringsABeatToSixtyCounts) {
  const std::pair<int, int> cases[] = {{4, 16}, {48, 2}, {60, 1}, {1, 64}, {7, 16},
                                       {2, 32}, {3, 32}, {8, 8},  {14, 8}, {15, 4},
                                       {29, 4}, {30, 2}, {59, 2}, {120, 1}};
  Drive drive;
  drive.bank("B.BNK", small_bank());
  for (const auto& [tpb, expected] : cases) {
    drive.song(std::string("T").append(std::to_string(tpb)).append(".ROL"),
               std::string("ticks_per_beat ").append(std::to_string(tpb)));
  }
  run_with_driver(drive, [&](pc::Machine&, RecordingDriver&) {
    for (const auto& [tpb, expected] : cases) {
      const std::string name = std::string("T").append(std::to_string(tpb)).append(".ROL");
      ASSERT_EQ(A_setup_melo(name.c_str(), "B.BNK"), 0);
      EXPECT_EQ(music::A_clock_per_tick, expected) << "ticks per beat " << tpb;
      // Each set-up is paired with a tear-down, so the next song starts without the data and open
      // files of the one before.
      music::A_un_init();
    }
  });
}

TEST(SetUp, MusicModeZeroIsPercussiveAndAnyOtherValueMelodic) {
  const std::pair<const char*, int> cases[] = {{"0", 1}, {"1", 0}, {"255", 0}, {"-1", 0}};
  Drive drive;
  drive.bank("B.BNK", small_bank());
  for (const auto& [mode, sent] : cases)
    drive.song(std::string("M") + mode + ".ROL", std::string("mode ") + mode);
  run_with_driver(drive, [&](pc::Machine&, RecordingDriver& d) {
    for (const auto& [mode, sent] : cases) {
      d.clear();
      ASSERT_EQ(A_setup_melo((std::string("M") + mode + ".ROL").c_str(), "B.BNK"), 0);
      // The driver reset inside the set-up sends C(6, {1}) as well, so finding any call of
      // function 6 would prove nothing. Only the last call carries the song's own mode.
      EXPECT_EQ(d.calls.back(), C(6, {sent})) << "mode " << mode;
      music::A_un_init();
    }
  });
}

TEST(SetUp, SongNameWithoutDotGetsLowerCaseExtensionAndADotAnywhereKeepsItAsGiven) {
  Drive drive;
  drive.song("TITLE.ROL", kSong);
  drive.song("SUB.D/SONG", kSong);  // the only dot is in the folder's name
  drive.bank("B.BNK", small_bank());
  run_with_driver(drive, [](pc::Machine&, RecordingDriver&) {
    // The file on the drive is TITLE.ROL and the name built is TITLE.rol, so the open succeeds
    // only because the machine's file lookup ignores letter case.
    ASSERT_EQ(A_setup_melo("TITLE", "B.BNK"), 0);
    EXPECT_STREQ(music::rolfile.f_name, "TITLE.rol");
    music::A_un_init();
    // The dot in the folder's name counts as an extension, so nothing is appended; the file was
    // therefore stored without one. The drive helper takes a forward slash where the library is
    // given the DOS backslash.
    ASSERT_EQ(A_setup_melo("SUB.D\\SONG", "B.BNK"), 0);
    EXPECT_STREQ(music::rolfile.f_name, "SUB.D\\SONG");
    music::A_un_init();
  });
}

TEST(SetUp, BankThatCannotBeUsedGivesMinusSixAndTheSongIsNotOpened) {
  Drive drive;
  drive.song("S.ROL", kSong);
  drive.write("BAD.BNK", music_test::signed_bank(music_test::bnk_bytes(small_bank()),
                                                 music_test::lower_case_bank_signature()));
  run_with_driver(drive, [](pc::Machine&, RecordingDriver&) {
    // The four names cover a missing file, a file with the wrong signature, a missing name without
    // an extension and an empty name. They all end in the same code, so a caller cannot tell them
    // apart by the result.
    for (const char* bank : {"NONE.BNK", "BAD.BNK", "NONE", ""}) {
      EXPECT_EQ(A_setup_melo("S.ROL", bank), -6) << '"' << bank << '"';
      // The record's name is still empty from the library's reset, which shows that the bank is
      // dealt with before the song's name is stored.
      EXPECT_STREQ(music::rolfile.f_name, "") << "the song is not touched";
    }
  });
}

TEST(SetUp, MissingSongGivesMinusTwoAndClosesTheBankAgain) {
  Drive drive;
  drive.bank("B.BNK", small_bank());
  run_with_driver(drive, [](pc::Machine&, RecordingDriver&) {
    // The bank opens before the song is looked for, so each of these failures has a handle to give
    // back; repeating it lets a leak of one per call add up.
    for (int i = 0; i < 20; ++i) ASSERT_EQ(A_setup_melo("NONE.ROL", "B.BNK"), -2);
    expect_handles_free();
  });
}

TEST(SetUp, SongNameTooLongForTheFileRecordIsRefusedAsAFileThatCannotBeOpened) {
  // A folder of 60 characters and a name of 14: 75 characters, 79 with ".rol".
  const std::string folder(60, 'F');
  // With its terminating zero the 79-character name fills 80 bytes. One more S makes 80 characters
  // and needs 81.
  const std::string fits = folder + "\\" + std::string(14, 'S');
  const std::string too_long = folder + "\\" + std::string(15, 'S');
  Drive drive;
  drive.song(folder + "/" + std::string(14, 'S') + ".rol", kSong);
  // The file with the longer name does exist on the drive, so the -2 below comes from the length
  // of the name and not from a missing file.
  drive.song(folder + "/" + std::string(15, 'S') + ".rol", kSong);
  drive.bank("B.BNK", small_bank());
  run_with_driver(drive, [&](pc::Machine&, RecordingDriver&) {
    ASSERT_EQ(A_setup_melo(fits.c_str(), "B.BNK"), 0);
    music::A_un_init();
    EXPECT_EQ(A_setup_melo(too_long.c_str(), "B.BNK"), -2);
    expect_handles_free();
  });
}

TEST(SetUp, NamesTooLongForTheHostsBuffersAreRefusedAtTheNextSetUp) {
  run_with_song(kSong, [](pc::Machine&, RecordingDriver&) {
    // Eighty characters leave no place for the terminating zero in a buffer that takes 79, so this
    // is the shortest name that is refused.
    const std::string long_name(80, 'X');
    music::A_bank_name("B.BNK");
    music::A_rol_name(long_name.c_str());
    EXPECT_STREQ(music::A_rolname, "");
    // The pump runs the set-up itself and reports any failure of it as 27; the set-up's own code,
    // -2 for the song or -6 for the bank, is left in A_result0.
    EXPECT_EQ(music::A_play_music(), 27);
    EXPECT_EQ(music::A_result0, -2);
    music::A_rol_name(std::string(79, 'Y').c_str());  // fits the buffer; no such file
    EXPECT_EQ(std::strlen(music::A_rolname), 79u);
    music::A_rol_name("S.ROL");
    music::A_bank_name(long_name.c_str());
    EXPECT_EQ(music::A_play_music(), 27);
    EXPECT_EQ(music::A_result0, -6);
    music::A_bank_name("B.BNK");
    // The earlier refusals must leave nothing behind that blocks a later start: once both names
    // are good again, the same pump call succeeds.
    EXPECT_EQ(music::A_play_music(), 0);
  });
}

TEST(SetUp, UnloadableSongGivesMinusThreeAndReleasesWhatTheLoadHadTaken) {
  Drive drive;
  drive.song("CUT.ROL",
             std::string(kSong) + "\ntruncate 258");  // ends inside voice 0's instruments
  drive.song("TPB0.ROL", std::string("ticks_per_beat 0\n"));
  drive.song("TPBNEG.ROL", std::string("ticks_per_beat -4\nvoice 0\n notes 60/4"));
  // The 8192 notes take 4 bytes each, one byte in total above the largest signed 16-bit value,
  // 32767.
  drive.song("LONG.ROL", std::string(kSong) + "\nvoice 5\n notes (60/1)x8192");  // 32768 bytes
  drive.bank("B.BNK", small_bank());
  run_with_driver(drive, [](pc::Machine&, RecordingDriver&) {
    // The baseline has to be read after this call. Otherwise the first set-up would allocate that
    // block and the free memory could not come back to `before`, which would look like a leak.
    music::A_init_card();  // the driver's argument block, taken once for the run
    const unsigned long before = pc::farcoreleft();
    for (const char* song : {"CUT.ROL", "TPB0.ROL", "TPBNEG.ROL", "LONG.ROL"}) {
      // Eight rounds of four songs make 32 failed set-ups before the handle check, and the memory
      // is compared after each song so that a leak is pinned to its cause.
      for (int i = 0; i < 8; ++i) ASSERT_EQ(A_setup_melo(song, "B.BNK"), -3) << song;
      EXPECT_EQ(pc::farcoreleft(), before) << song;
      for (const auto& rec : music::A_recs) {
        EXPECT_FALSE(rec.note_data);
        EXPECT_FALSE(rec.instr_data);
      }
      EXPECT_FALSE(music::A_recs[0].tempo_data);
    }
    expect_handles_free();
  });
}

TEST(SetUp, EachInstrumentIsCachedOnceAndNamesTheBankLacksAreNoFailure) {
  std::string song = "ticks_per_beat 4\nvoice 1\n notes C4/80\n";
  // Twenty events at ticks 0, 4 and so on to 76 lie inside the 80-tick note. They all name the
  // same instrument and must yield a single cache entry.
  for (int i = 0; i < 20; ++i) song += " instr " + std::to_string(i * 4) + " piano\n";
  song += "voice 2\n notes C4/4\n instr 0 missing\n instr 1 bass\n instr 2 PIANO\n";
  run_with_song(song, [](pc::Machine&, RecordingDriver&) {
    ASSERT_EQ(A_setup_melo("S.ROL", "B.BNK"), 0);
    std::vector<std::string> cached;
    // The list is walked from its head, so the comparison checks the order of the nodes as well as
    // their names; "missing" leaves no node at all.
    for (auto node = music::instr_list; node; node = node->next)
      cached.emplace_back(node->instr_name);
    // In the order of first mention; the cache tells letter case apart.
    EXPECT_EQ(cached, (std::vector<std::string>{"piano", "bass", "PIANO"}));
  });
}

TEST(TearDown, ReleasesEverythingCallsTheHookOnceAndMakesNoDriverCall) {
  run_with_song(kSong, [](pc::Machine&, RecordingDriver& d) {
    // This is a reference to the counter and not a copy, so the later comparisons see each new
    // call of the hook.
    const int& hook_calls = count_end_hook();
    music::A_init_card();
    const unsigned long before = pc::farcoreleft();
    for (int round = 0; round < 20; ++round) {
      ASSERT_EQ(A_setup_melo("S.ROL", "B.BNK"), 0);
      ASSERT_TRUE(music::instr_list);
      // The count is taken after the set-up, whose own driver calls are expected; only calls made
      // by the tear-down could change it.
      const std::size_t calls = d.calls.size();
      music::A_un_init();
      EXPECT_EQ(d.calls.size(), calls);
      EXPECT_EQ(hook_calls, round + 1);
      EXPECT_EQ(pc::farcoreleft(), before);
      EXPECT_FALSE(music::instr_list);
      EXPECT_EQ(music::A_current_voice, -1);
      for (const auto& rec : music::A_recs) {
        EXPECT_FALSE(rec.note_data || rec.instr_data || rec.vol_data || rec.pitch_data);
      }
    }
    expect_handles_free();
  });
}

TEST(TearDown, AfterAFailedSetUpFreesAndClosesNothingButStillCallsTheHook) {
  Drive drive;
  drive.bank("B.BNK", small_bank());
  run_with_driver(drive, [](pc::Machine&, RecordingDriver&) {
    const int& hook_calls = count_end_hook();
    ASSERT_EQ(A_setup_melo("NONE.ROL", "B.BNK"), -2);
    const unsigned long before = pc::farcoreleft();
    // DOS hands out the lowest free handle, so this open gets the number the failed set-up had for
    // the bank. If the tear-down closed that stale number, the read below would fail.
    const int h = pc::open("B.BNK", pc::O_RDONLY | pc::O_BINARY);  // takes the freed handle
    music::A_un_init();
    EXPECT_EQ(hook_calls, 1);
    EXPECT_EQ(pc::farcoreleft(), before);
    char byte = 0;
    EXPECT_EQ(pc::read(h, &byte, 1), 1) << "the tear-down closed a handle it had not opened";
    pc::close(h);
  });
}

}  // namespace
