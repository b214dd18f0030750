// The five event senders and the batch: the driver words of each conversion, the voice
// selection, the refusal and its retry, melodic mode, the time-zero synchronisation and the
// time budget of a repeating song's first batches.
#include <string>

#include "tests/player_support.h"

namespace {

using namespace player_test;

// The words are the pitch, the sounding time and the full length, each time as ticks over ticks
// per beat. E4 (64) for 2 ticks gives pitch 4, then 2/4 twice. A rest has a sounding time of 0/4
// but keeps its full length, so the notes after it stay in place.
TEST(NoteSender, PitchIsCountedFromNoteSixtyAndARestSoundsForNoTime) {
  struct Case {
    int note, dure;
    std::vector<int> words;
  };
  const Case cases[] = {{0, 12, {2, 0, 4, 12, 4}},     {64, 2, {4, 2, 4, 2, 4}},
                        {60, 4, {0, 4, 4, 4, 4}},      {72, 1, {12, 1, 4, 1, 4}},
                        {48, 16, {-12, 16, 4, 16, 4}}, {60, 0, {0, 0, 4, 0, 4}}};
  Drive drive;
  run_with_driver(drive, [&](pc::Machine&, RecordingDriver& d) {
    music::A_TPB = 4;
    for (const Case& c : cases) {
      d.clear();
      const music::NOTE_EVENT e{static_cast<std::int16_t>(c.note),
                                static_cast<std::int16_t>(c.dure)};
      EXPECT_EQ(music::A_send_note(&e), 0);
      ASSERT_EQ(d.calls.size(), 1u);
      EXPECT_EQ(d.calls[0].fn, 14);
      EXPECT_EQ(d.calls[0].words, c.words) << "note " << c.note << " dure " << c.dure;
    }
    // A refusal by the driver comes back as -1, which is how the batch learns that the event has
    // to be sent again.
    d.refuse = [](const Call&) { return true; };
    const music::NOTE_EVENT e{60, 4};
    EXPECT_EQ(music::A_send_note(&e), -1);
  });
}

// The product must keep more than float precision before it is cut. 0.7f is slightly below 0.7, so
// times 100 it is 69.999998... and gives 69; rounded to float first it would become 70. The same
// holds for 1.27f. The driver gets the volume as a fraction, sent/100, followed by the event's
// time, 96 ticks at 24 per beat.
TEST(VolumeSender, VolumeIsAPercentageTruncatedTowardZero) {
  const std::pair<float, int> cases[] = {
      {0.5f, 50}, {1.0f, 100},  {0.333f, 33}, {0.7f, 69},
      {0.0f, 0},  {1.27f, 126}, {0.999f, 99}};  // 1.27f is 1.2699999...f
  Drive drive;
  run_with_driver(drive, [&](pc::Machine&, RecordingDriver& d) {
    music::A_TPB = 24;
    for (const auto& [volume, sent] : cases) {
      d.clear();
      const music::VOLUME_EVENT e{96, volume};
      EXPECT_EQ(music::A_send_volume(&e), 0);
      EXPECT_EQ(d.calls, (std::vector<Call>{C(8, {sent, 100, 96, 24})})) << volume;
    }
    d.refuse = [](const Call&) { return true; };
    const music::VOLUME_EVENT e{0, 1.0f};
    EXPECT_EQ(music::A_send_volume(&e), -1);
  });
}

TEST(PitchSender, BendIsHundredthsOfASemitoneFromOneTruncatedTowardZero) {
  const std::pair<float, int> cases[] = {{1.0f, 0},    {1.5f, 50},   {0.5f, -50}, {2.0f, 100},
                                         {0.0f, -100}, {0.99f, 0},   {1.01f, 0},  {0.995f, 0},
                                         {1.25f, 25},  {0.75f, -25}, {3.0f, 200}};
  Drive drive;
  run_with_driver(drive, [&](pc::Machine&, RecordingDriver& d) {
    music::A_TPB = 4;
    for (const auto& [pitch, sent] : cases) {
      d.clear();
      const music::PITCH_EVENT e{7, pitch};
      EXPECT_EQ(music::A_send_pitch(&e), 0);
      EXPECT_EQ(d.calls, (std::vector<Call>{C(17, {0, sent, 100, 7, 4})})) << pitch;
    }
    d.refuse = [](const Call&) { return true; };
    const music::PITCH_EVENT e{0, 1.0f};
    EXPECT_EQ(music::A_send_pitch(&e), -1);
  });
}

// The basic tempo times the multiplier is cut to a whole number and then raised to at least 1: 90
// x 0.75 is 67.5 and sends 67, while 0 x 4 and 120 x -2 both send 1.
TEST(TempoSender, TempoIsTheMultiplierOfTheBasicTempoHeldAtOneOrMore) {
  struct Case {
    int basic;
    float tempo;
    int sent;
  };
  const Case cases[] = {{120, 1.5f, 180}, {120, 0.001f, 1}, {120, 1.0f, 120}, {90, 0.75f, 67},
                        {0, 1.0f, 1},     {0, 4.0f, 1},     {120, 0.0f, 1},   {120, -2.0f, 1}};
  Drive drive;
  run_with_driver(drive, [&](pc::Machine&, RecordingDriver& d) {
    music::A_TPB = 4;
    for (const Case& c : cases) {
      d.clear();
      music::A_basic_tempo = static_cast<std::int16_t>(c.basic);
      const music::TEMPO_EVENT e{16, c.tempo};  // after tick 0: no synchronisation
      EXPECT_EQ(music::A_send_tempo(&e), 0);
      EXPECT_EQ(d.calls, (std::vector<Call>{C(9, {c.sent, 16, 4})})) << c.basic << " x " << c.tempo;
    }
  });
}

TEST(TempoSender, AtTickZeroBeforeTheStartItPlaysTheOpeningSettingsAndRestartsTheClock) {
  Drive drive;
  run_with_driver(drive, [](pc::Machine&, RecordingDriver& d) {
    music::A_TPB = 4;
    music::A_basic_tempo = 100;
    int polls = 0;
    // The hook runs after the poll has taken its answer. Polls one to three therefore see 1, the
    // third sets the status to 0 and the fourth sees it, which makes the four C(4) calls expected
    // below.
    d.after_call = [&](const Call& c) {
      if (c.fn == 4) d.status = ++polls < 3 ? 1 : 0;  // still playing for three polls
    };
    d.status = 1;
    const music::TEMPO_EVENT e{0, 1.0f};
    EXPECT_EQ(music::A_send_tempo(&e), 0);
    // After the tempo the driver is started, polled until it is idle, stopped, and its clock set
    // to tick 0, so that the settings sent before are in force when the first note is due.
    EXPECT_EQ(d.calls, (std::vector<Call>{C(9, {100, 0, 4}), C(3, {1}), C(4), C(4), C(4), C(4),
                                          C(3, {0}), C(2, {0, 4})}));
    // The short run of the synchronisation does not count as the start; that is left to the end of
    // the batch.
    EXPECT_EQ(music::A_active, 0);

    // Once the driver runs, a tempo event at tick 0 is only a tempo event.
    d.clear();
    music::A_active = 1;
    EXPECT_EQ(music::A_send_tempo(&e), 0);
    EXPECT_EQ(d.calls, (std::vector<Call>{C(9, {100, 0, 4})}));

    // A start tick asks for the synchronisation at any time and is used up by it.
    d.clear();
    music::A_setstarttick = 8;
    const music::TEMPO_EVENT later{12, 1.0f};
    EXPECT_EQ(music::A_send_tempo(&later), 0);
    // The clock is set to the start tick, 8, and not to the event's own tick, 12. One poll is
    // enough, because the poll count runs on from the first part and the status is already 0.
    EXPECT_EQ(d.calls,
              (std::vector<Call>{C(9, {100, 12, 4}), C(3, {1}), C(4), C(3, {0}), C(2, {8, 4})}));
    EXPECT_EQ(music::A_setstarttick, 0);

    // Refused: nothing more happens.
    d.clear();
    // With A_active back at 0 the synchronisation would be due again, so the single call shows
    // that the refusal stopped it.
    music::A_active = 0;
    d.refuse = [](const Call&) { return true; };
    EXPECT_EQ(music::A_send_tempo(&e), -1);
    EXPECT_EQ(d.calls.size(), 1u);
  });
}

TEST(InstrumentSender, HandsOverTheCachedTimbresOperatorDataAndSkipsNamesTheBankLacks) {
  constexpr const char* kThisSong = "ticks_per_beat 4\nvoice 0\n instr 0 bass\n notes C4/4";
  run_with_song(kThisSong, [](pc::Machine&, RecordingDriver& d) {
    // The sender takes the timbre from the list that the set-up fills from the bank, so a song
    // using "bass" has to be set up first. It is the song's only instrument, hence the head of the
    // list below.
    ASSERT_EQ(music::A_setup_melo("S.ROL", "B.BNK"), 0);
    d.clear();
    music::TIMBRE_EVENT e{};
    e.time = 12;
    std::strcpy(e.inst_name, "bass");
    EXPECT_EQ(music::A_send_instr(&e), 0);
    ASSERT_EQ(d.calls.size(), 1u);
    const Call& call = d.calls[0];
    EXPECT_EQ(call.fn, 16);
    const auto node = music::instr_list;
    ASSERT_TRUE(node);
    // The driver is given the address of the operator data inside the list node, not of a copy, so
    // the node has to stay in place while the song is in use.
    const pc::far_ptr<void> op0 =
        pc::far_ptr<void>(node) +
        static_cast<long>(offsetof(music::INSTR_LIST, timbre) + offsetof(music::TIMBRE_REC, op0));
    EXPECT_EQ(call.words, (std::vector<int>{op0.off(), op0.seg(), 12, 4}));
    // "bass" is the bank's second instrument: op0 freq_mult 2, op1 output 22.
    const std::vector<std::int16_t> words = {0, 2, 3,  15, 2, 1, 4, 5,  10, 0, 0, 1, 1, 0,
                                             1, 0, 13, 3,  1, 5, 6, 22, 0,  0, 0, 0, 0, 0};
    EXPECT_EQ(call.timbre, words);

    d.clear();
    std::strcpy(e.inst_name, "nosuch");
    // A name without a timbre counts as done. Reported as -1 it would be tried again by each batch
    // and the song would never get past it.
    EXPECT_EQ(music::A_send_instr(&e), 0);
    EXPECT_TRUE(d.calls.empty());
  });
}

constexpr const char* kSong = R"(
  ticks_per_beat 4
  tempo 0 1.0
  voice 0
    instr 0 piano
    volume 0 0.5
    notes C4/4 E4/4
  voice 4
    instr 0 bass
    notes C2/8
)";

// Events of the same tick go out by kind: instruments of all voices, then volume, then tempo, then
// notes. The tempo's synchronisation thus falls between the settings and the first note. C2 is
// note 36, hence the -24.
TEST(Batch, SendsInSongOrderSelectingVoicesOnlyWhenTheyChangeAndStartsTheDriverAtTheEnd) {
  run_with_song(kSong, [](pc::Machine&, RecordingDriver& d) {
    ASSERT_EQ(music::A_setup_melo("S.ROL", "B.BNK"), 0);
    d.clear();
    EXPECT_EQ(music::A_send_melo(), 0);
    const auto calls = without_status(d.calls);
    std::vector<Call> timbreless;
    for (Call c : calls) {
      // Keeps the time and the ticks per beat and drops offset and segment, which depend on where
      // the timbre was allocated.
      if (c.fn == 16) c.words = {c.words[2], c.words[3]};  // the address is checked elsewhere
      timbreless.push_back(c);
    }
    EXPECT_EQ(
        timbreless,
        (std::vector<Call>{
            C(12, {0}), C(16, {0, 4}), C(12, {4}), C(16, {0, 4}), C(12, {0}), C(8, {50, 100, 0, 4}),
            C(9, {120, 0, 4}), C(3, {1}), C(3, {0}), C(2, {0, 4}), C(14, {0, 4, 4, 4, 4}),
            C(12, {4}), C(14, {-24, 8, 4, 8, 4}), C(12, {0}), C(14, {4, 4, 4, 4, 4}), C(3, {1})}));
    EXPECT_EQ(music::A_active, 1);
    EXPECT_EQ(music::A_save_starttime, d.bios_tick());
  });
}

TEST(Batch, ARefusedEventIsTheNextBatchsFirstCallWithNoVoiceSelectionBeforeIt) {
  run_with_song(kSong, [](pc::Machine&, RecordingDriver& d) {
    ASSERT_EQ(music::A_setup_melo("S.ROL", "B.BNK"), 0);
    int notes = 0;
    // The count goes up on note calls only. The retry is the third, so it is accepted.
    d.refuse = [&](const Call& c) { return c.fn == 14 && ++notes == 2; };  // voice 4's C2
    d.clear();
    EXPECT_EQ(music::A_send_melo(), 1);
    ASSERT_GE(d.calls.size(), 3u);
    EXPECT_EQ(d.calls[d.calls.size() - 2], C(14, {-24, 8, 4, 8, 4}));
    EXPECT_TRUE(d.calls[d.calls.size() - 2].refused);
    EXPECT_EQ(d.calls.back(), C(3, {1}));  // the driver starts with what fitted
    EXPECT_EQ(music::A_active, 1);

    const std::size_t second = d.calls.size();
    // Voice 4 was selected before its note was refused and remains so. No start call follows
    // either, since the first batch has already made the driver active.
    EXPECT_EQ(music::A_send_melo(), 0);
    EXPECT_EQ(d.since(second),
              (std::vector<Call>{C(14, {-24, 8, 4, 8, 4}), C(12, {0}), C(14, {4, 4, 4, 4, 4})}));
  });
}

TEST(Batch, MelodicModeDropsVoicesNineAndTenAndPercussiveModeSendsThem) {
  const std::string voices = R"(
    voice 8
      notes C4/4
    voice 9
      instr 0 piano
      volume 0 0.5
      pitch 0 1.5
      notes D4/4
    voice 10
      notes E4/4
  )";
  Drive drive;
  drive.song("MEL.ROL", "ticks_per_beat 4\nmode melodic\n" + voices);
  drive.song("PERC.ROL", "ticks_per_beat 4\nmode percussive\n" + voices);
  drive.bank("B.BNK", small_bank());
  run_with_driver(drive, [](pc::Machine&, RecordingDriver& d) {
    ASSERT_EQ(music::A_setup_melo("MEL.ROL", "B.BNK"), 0);
    d.clear();
    EXPECT_EQ(music::A_send_melo(), 0);
    // The search's last answer (no event left) names voice 0, which is selected as any.
    EXPECT_EQ(d.calls,
              (std::vector<Call>{C(12, {8}), C(14, {0, 4, 4, 4, 4}), C(12, {0}), C(3, {1})}));
    // Dropped events still have to be taken from their streams, or the search for the next event
    // would find them again and again.
    EXPECT_EQ(music::A_recs[9].now_time, 4) << "voice 9's events were taken";
    music::A_un_init();

    ASSERT_EQ(music::A_setup_melo("PERC.ROL", "B.BNK"), 0);
    d.clear();
    EXPECT_EQ(music::A_send_melo(), 0);
    std::vector<int> selected;
    for (const Call& c : d.of(12)) selected.push_back(c.words[0]);
    // Voice 9 comes first for its instrument, volume and pitch at tick 0; then the notes of 8, 9
    // and 10 follow, and the closing answer selects 0.
    EXPECT_EQ(selected, (std::vector<int>{9, 8, 9, 10, 0}));
    EXPECT_EQ(d.of(14).size(), 3u);
    EXPECT_EQ(d.of(16).size(), 1u);
    EXPECT_EQ(d.of(8).size(), 1u);
    EXPECT_EQ(d.of(17).size(), 1u);
  });
}

// Tick 0 is what calls for the synchronisation, so a first tempo event at tick 4 brings none, just
// as no tempo event at all does. The one start call left is that of the batch's end.
TEST(Batch, WithoutATempoEventAtTickZeroThereIsNoSynchronisation) {
  Drive drive;
  drive.song("LATE.ROL", "ticks_per_beat 4\ntempo 4 2.0\nvoice 0\n notes C4/4 D4/4");
  drive.song("NONE.ROL", "ticks_per_beat 4\nvoice 0\n notes C4/4 D4/4");
  drive.bank("B.BNK", small_bank());
  run_with_driver(drive, [](pc::Machine&, RecordingDriver& d) {
    for (const char* song : {"LATE.ROL", "NONE.ROL"}) {
      ASSERT_EQ(music::A_setup_melo(song, "B.BNK"), 0);
      d.clear();
      EXPECT_EQ(music::A_send_melo(), 0);
      EXPECT_EQ(d.of(3), (std::vector<Call>{C(3, {1})})) << song;
      EXPECT_TRUE(d.of(2).empty()) << song;
      EXPECT_TRUE(d.of(4).empty()) << song;
      EXPECT_EQ(d.calls.back(), C(3, {1}));
      music::A_un_init();
    }
  });
}

TEST(Batch, BeforeTheStartARepeatingSongsBatchEndsOnceABiosTickHasPassed) {
  constexpr const char* kThisSong =
      "ticks_per_beat 4\nvoice 0\n notes C4/1 D4/1 E4/1 F4/1 G4/1 A4/1";
  run_with_song(kThisSong, [](pc::Machine&, RecordingDriver& d) {
    // The same tick passes in both runs; only the repeating song gives up its batch for it,
    // returning 1 for events left over.
    for (const bool repeating : {true, false}) {
      ASSERT_EQ(music::A_setup_melo("S.ROL", "B.BNK"), 0);
      repeating ? music::A_turn_on() : music::A_turn_off();
      d.clear();
      // The third call of the batch takes a BIOS tick (the first is the voice
      // selection).
      d.after_call = [&](const Call&) {
        if (d.calls.size() == 3) d.set_bios_tick(d.bios_tick() + 1);
      };
      if (repeating) {
        EXPECT_EQ(music::A_send_melo(), 1);
        EXPECT_EQ(d.calls,
                  (std::vector<Call>{C(12, {0}), C(14, {0, 1, 4, 1, 4}), C(14, {2, 1, 4, 1, 4})}));
        EXPECT_EQ(music::A_active, 0) << "not started by a batch cut short";
        const std::size_t next = d.calls.size();
        EXPECT_EQ(music::A_send_melo(), 0);
        // The next batch goes on with E4, the first note not yet sent, and needs no voice
        // selection.
        EXPECT_EQ(d.calls[next], C(14, {4, 1, 4, 1, 4}));
      } else {
        EXPECT_EQ(music::A_send_melo(), 0);
      }
      // Six notes in both runs: the cut neither loses a note nor sends one twice.
      EXPECT_EQ(d.of(14).size(), 6u);
      EXPECT_EQ(d.calls.back(), C(3, {1}));
      // Taken off so that calls made while the next song is set up cannot move the BIOS tick.
      d.after_call = nullptr;
      music::A_un_init();
    }
  });
}

TEST(Batch, ABatchCutShortByTheBudgetGivesBackTheEventTheDriverRefused) {
  constexpr const char* kThisSong = "ticks_per_beat 4\nvoice 0\n notes C4/1 D4/1 E4/1";
  run_with_song(kThisSong, [](pc::Machine&, RecordingDriver& d) {
    ASSERT_EQ(music::A_setup_melo("S.ROL", "B.BNK"), 0);
    music::A_turn_on();
    d.clear();
    int notes = 0;
    // The second note, D4, is refused, and the hook below lets the BIOS tick pass on that very
    // call, so both reasons to end the batch meet in one event.
    d.refuse = [&](const Call& c) { return c.fn == 14 && ++notes == 2; };
    d.after_call = [&](const Call& c) {
      if (c.refused) d.set_bios_tick(d.bios_tick() + 1);
    };
    EXPECT_EQ(music::A_send_melo(), 1);
    // A refusal alone would still have started the driver; with the budget used up the start waits
    // for a later batch.
    EXPECT_EQ(music::A_active, 0);
    const std::size_t next = d.calls.size();
    EXPECT_EQ(music::A_send_melo(), 0);
    // D4 (62, so pitch 2) comes first again; had the cut counted it as sent, the batch would open
    // with E4.
    EXPECT_EQ(d.calls[next], C(14, {2, 1, 4, 1, 4}));
  });
}

}  // namespace
