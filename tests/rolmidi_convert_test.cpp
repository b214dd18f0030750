// ROL to MIDI and back through the library's own reader: the title song and generated songs
// keep every note, volume, bend, tempo and instrument name; MIDI files made here import with
// each note in the voice, at the tick and with the instrument the rules give.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "midi/midi.h"
#include "midi/rol_midi.h"
#include "music/music.h"
#include "notation/songtext.h"

namespace {

namespace fs = std::filesystem;

// The build supplies this folder. The tests take the instrument bank and the title song from it
// and put whatever they write under scratch() instead.
const fs::path kData = WALKDEMO_DATA_DIR;

// The process id in the folder's name keeps test processes running at the same time from
// overwriting each other's songs. Within one process a name used again replaces the earlier file,
// so a test that still needs a song must hold it in memory.
fs::path scratch(const std::string& name) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("rolmidi_" + std::to_string(getpid()));
  fs::create_directories(dir);
  return dir / name;
}

std::vector<std::string> bank_names() {
  std::string error;
  // A bank that can't be read marks the test failed but still returns an empty list, so the caller
  // runs on without having to check.
  auto names = rol_midi::read_bank_names(kData / "STANDARD.BNK", error);
  EXPECT_TRUE(names) << error;
  return names.value_or(std::vector<std::string>{});
}

// A song written as a file and read back through the library.
songtext::RolSong through_library(const songtext::RolSong& song, const std::string& name) {
  // The path runs song, bytes, file, then the library's reader. A failed write or read is recorded
  // as a test failure and yields an empty song, so the comparison that follows fails too instead
  // of dereferencing nothing.
  const fs::path path = scratch(name);
  std::string error;
  EXPECT_TRUE(songtext::write_binary_file(path, songtext::write_rol(song), &error)) << error;
  auto back = rol_midi::read_rol(path, error);
  EXPECT_TRUE(back) << error;
  return back.value_or(songtext::RolSong{});
}

struct Sounding {
  int start, length, pitch;
  bool operator==(const Sounding&) const = default;
};

// The notes a voice sounds, with their start ticks.
std::vector<Sounding> sounding(const songtext::RolVoice& voice) {
  // Notes carry only durations, so a start tick is the sum of all durations before it. Rests
  // (pitch 0) are left out but still move the time on: {0, 4}, {50, 4} gives one note at tick 4,
  // length 4, pitch 50. Comparing this form ignores how the silence between notes is split up.
  std::vector<Sounding> out;
  int at = 0;
  for (const auto& n : voice.notes) {
    if (n.note != 0 && n.duration_ticks > 0) out.push_back({at, n.duration_ticks, n.note});
    at += n.duration_ticks;
  }
  return out;
}

// The value in force at a tick: that of the last event at or before it, or 1.0 before the first.
// The list must be in time order, since the search stops at the first later event. With {0, 0.5},
// {6, 0.25}, {12, 2.0}, tick 8 gives 0.25.
double value_at(const std::vector<songtext::RolValueEvent>& list, int tick) {
  double v = 1.0;
  for (const auto& e : list) {
    if (e.time > tick) break;
    v = e.value;
  }
  return v;
}

// Each tempo change as (tick, the tempo the player plays from there), the last of a tick.
std::vector<std::pair<int, int>> tempo_map(const songtext::RolSong& song, int scale) {
  // The song starts at multiplier 1.0 until an event says otherwise, so an event at tick 0
  // replaces this entry rather than following it.
  std::vector<std::pair<int, int>> out = {{0, rol_midi::played_tempo(song.basic_tempo, 1.0)}};
  for (const auto& t : song.tempos) {
    // Tempos are compared as played, not as multipliers: two multipliers that come to the same
    // whole tempo sound alike, and the round trip may turn one into the other.
    const std::pair<int, int> e = {t.time * scale,
                                   rol_midi::played_tempo(song.basic_tempo, t.value)};
    if (out.back().first == e.first) {
      out.back() = e;
    } else if (out.back().second != e.second) {
      // A change to the tempo already in force is left out, so a song that restates its tempo
      // equals one that doesn't.
      out.push_back(e);
    }
  }
  return out;
}

std::vector<std::string> instrument_names(const songtext::RolVoice& voice) {
  std::vector<std::string> out;
  const auto notes = sounding(voice);
  for (const auto& i : voice.instruments) {
    // What comes after a voice's last note plays nothing.
    if (notes.empty() || i.time > notes.back().start) break;
    // At most nine characters are read, so a name with no terminator among them still ends.
    const std::string name(i.name.data(), strnlen(i.name.data(), 9));
    // Naming the same instrument again changes nothing in the sound, so repeats in a row count
    // once. Only the order of the changes is compared, not their ticks.
    if (out.empty() || out.back() != name) out.push_back(name);
  }
  return out;
}

// Every property the round trip keeps, `scale` the ratio of the two songs' ticks per beat.
void expect_kept(const songtext::RolSong& a, const songtext::RolSong& b, int scale) {
  // Every tick below is compared through this ratio, so a mismatch here ends the comparison at
  // once.
  ASSERT_EQ(b.ticks_per_beat, a.ticks_per_beat * scale);
  EXPECT_EQ(b.music_mode != 0, a.music_mode != 0);
  EXPECT_EQ(b.beats_per_measure, a.beats_per_measure);
  EXPECT_EQ(tempo_map(b, 1), tempo_map(a, scale));
  // In percussive mode voices 0 to 5 are melodic and 6 to 10 are drums. In melodic mode both
  // numbers are 9: no voice is treated as a drum, and voices 9 and 10, which aren't played, are
  // left out.
  const int melodic = a.music_mode ? 9 : 6;
  const int voices = a.music_mode ? 9 : 11;
  for (int v = 0; v < voices; ++v) {
    SCOPED_TRACE("voice " + std::to_string(v));
    const auto& va = a.voices[static_cast<std::size_t>(v)];
    const auto& vb = b.voices[static_cast<std::size_t>(v)];
    auto want = sounding(va);
    // Starts and lengths grow by the same ratio: at scale 2 a note at tick 48 of length 24 is
    // expected at 96 with length 48.
    for (auto& n : want) {
      n.start *= scale;
      n.length *= scale;
    }
    auto got = sounding(vb);
    if (v >= melodic) {  // drums: tick and length; the pitch is the drum's own
      for (auto& n : want) n.pitch = 0;
      for (auto& n : got) n.pitch = 0;
    }
    ASSERT_EQ(got, want);
    // Instruments, volumes and bends of a voice without notes are never heard, so they need not
    // survive.
    if (want.empty()) continue;
    EXPECT_EQ(instrument_names(vb), instrument_names(va));
    // The drums' volumes and bends aren't compared. A drum's volume travels as the velocity of its
    // strokes, so it is known only at the strokes.
    if (v >= melodic) continue;
    // Volumes and bends at every note and every change, within a step of their MIDI values.
    std::vector<int> ticks;
    // These ticks are in the first song's own time. They are scaled only when the second song is
    // asked, so both are read at the same moment.
    for (const auto& n : sounding(va)) ticks.push_back(n.start);
    for (const auto& e : va.volumes) ticks.push_back(e.time);
    for (const auto& e : va.pitches) ticks.push_back(e.time);
    for (int t : ticks) {
      // Changes after the start of the last note are outside the comparison.
      if (t > sounding(va).back().start) continue;
      // A MIDI volume has 127 steps above zero and can't pass full, so the wanted value is clamped
      // to 0 to 1 first and may then be off by one step. A bend has the finer step of 1/8191.
      EXPECT_NEAR(value_at(vb.volumes, t * scale), std::clamp(value_at(va.volumes, t), 0.0, 1.0),
                  1.0 / 127 + 1e-6)
          << "volume at " << t;
      EXPECT_NEAR(value_at(vb.pitches, t * scale), value_at(va.pitches, t), 1.0 / 8191 + 1e-6)
          << "pitch at " << t;
    }
  }
}

songtext::RolSong round_trip(const songtext::RolSong& song, std::optional<int> grid,
                             const std::string& name, rol_midi::ImportReport* report = nullptr) {
  const midi::File file = rol_midi::to_midi(song, "SONG");
  const midi::Read read = midi::read(midi::write(file));
  EXPECT_TRUE(read.file) << read.error;
  if (!read.file) return {};
  rol_midi::ImportOptions options;
  options.ticks_per_beat = grid;
  const rol_midi::Imported imported = rol_midi::from_midi(*read.file, bank_names(), options);
  EXPECT_TRUE(imported.song) << imported.error;
  if (!imported.song) return {};
  if (report) *report = imported.report;
  // What the library reads back is exactly what was written.
  songtext::RolSong back = through_library(*imported.song, name);
  EXPECT_EQ(songtext::write_rol(back), songtext::write_rol(*imported.song));
  return back;
}

TEST(RolMidiRoundTrip, TheTitleSongKeepsItsNotesVolumesBendsTemposAndInstruments) {
  std::string error;
  const auto title = rol_midi::read_rol(kData / "TITLE.ROL", error);
  ASSERT_TRUE(title) << error;
  rol_midi::ImportReport report;
  // The song's own grid gives the same ticks back, hence scale 1. The report is read right after,
  // because the second round trip below overwrites it.
  expect_kept(*title, round_trip(*title, title->ticks_per_beat, "title.rol", &report), 1);
  EXPECT_TRUE(report.dropped.empty());
  EXPECT_TRUE(report.shortened.empty());
  // By default the finest grid it fits: 48 ticks a beat, twice the song's own.
  expect_kept(*title, round_trip(*title, std::nullopt, "title48.rol", &report), 2);
  EXPECT_EQ(report.ticks_per_beat, 48);
  EXPECT_EQ(report.placed, report.notes);
}

// A song as bench/music_bench.cpp makes them, with the bank's instruments, at random values.
songtext::RolSong generated(unsigned seed, bool melodic, int notes) {
  // A small generator of its own makes a seed give the same song on every platform, so a failing
  // seed can be run again. The unsigned arithmetic wraps by design, and the result comes from the
  // upper bits, as the low bits of such a generator repeat quickly. next(n) gives 0 to n - 1.
  unsigned state = seed;
  const auto next = [&state](int n) {
    state = state * 1103515245u + 12345u;
    return static_cast<int>((state >> 16) % static_cast<unsigned>(n));
  };
  const char* names[] = {"piano1",   "organ2", "guitar1", "bass1",   "strings1",
                         "trumpet1", "sax1",   "flute1",  "synlead1"};
  const char* drums[] = {"bdrum1", "snare1", "tom1", "cymbal1", "hihat1"};
  songtext::RolSong song;
  // Gives 4, 8 or 12 ticks a beat, each of which divides 48.
  song.ticks_per_beat = 4 + next(3) * 4;
  song.beats_per_measure = 3 + next(2);
  song.music_mode = melodic ? 1 : 0;
  song.basic_tempo = 90 + next(60);
  // Changes lie 40 ticks apart and are shifted by at most 2, so they stay in time order, which
  // tempo_map and value_at count on. The multipliers run from 0.5 to 1.7375.
  for (int t = 0; t < 12; ++t) song.tempos.push_back({t * 40 + next(3), 0.5 + next(100) / 80.0});
  const int voices = melodic ? 9 : 11;
  for (int v = 0; v < voices; ++v) {
    auto& voice = song.voices[static_cast<std::size_t>(v)];
    const bool drum = !melodic && v >= 6;
    for (int n = 0; n < notes; ++n) {
      // About one note in six is a rest. The others have pitches 36 to 83, and all last 1 to 8
      // ticks.
      voice.notes.push_back({next(6) == 0 ? 0 : 36 + next(48), 1 + next(8)});
    }
    for (int k = 0; k < 20; ++k) {
      // The random shift stays below the spacing of 30, so times keep rising. Volumes are whole
      // 127ths, the steps MIDI itself has, while the bends below are thousandths from 0 to 2 and
      // need the tolerance in expect_kept.
      voice.volumes.push_back({k * 30 + next(20), next(128) / 127.0});
      if (!drum) voice.pitches.push_back({k * 30 + next(25), next(2001) / 1000.0});
    }
    for (int k = 0; k < 4; ++k) {
      songtext::RolInstrEvent e;
      e.time = k * 150;
      // Each drum voice always gets its own drum, voice 6 the first name and voice 10 the last,
      // while a melodic voice draws a new instrument at ticks 0, 150, 300 and 450.
      const char* name = drum ? drums[v - 6] : names[next(9)];
      std::snprintf(e.name.data(), e.name.size(), "%s", name);
      voice.instruments.push_back(e);
    }
  }
  return song;
}

TEST(RolMidiRoundTrip, GeneratedSongsKeepEverything) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // The generated song goes through a file before it is compared, so both sides hold values as
    // the ROL format stores them. Even seeds make melodic songs, odd seeds percussive ones.
    const songtext::RolSong song = through_library(generated(seed, seed % 2 == 0, 200), "gen.rol");
    expect_kept(song, round_trip(song, song.ticks_per_beat, "gen_back.rol"), 1);
  }
}

TEST(RolMidiRoundTrip, ALargeSongFitsAtACoarserGrid) {
  // 1,800 notes of up to 8 ticks at 8 ticks a beat: at 48 the song would pass tick 32,767.
  songtext::RolSong song = through_library(generated(11, true, 1800), "large.rol");
  // The seed decides the ticks a beat, so it is set to 8 here to make the numbers hold. Notes
  // average 4.5 ticks, so a voice is about 8,100 ticks long, and six times that at 48 a beat.
  song.ticks_per_beat = 8;
  song = through_library(song, "large8.rol");
  rol_midi::ImportReport report;
  const songtext::RolSong back = round_trip(song, std::nullopt, "large_back.rol", &report);
  EXPECT_LT(report.ticks_per_beat, 48);
  // The chosen grid must be a multiple of the song's own, or notes would land between ticks and
  // the whole-number scale below would not exist.
  EXPECT_EQ(report.ticks_per_beat % 8, 0);
  expect_kept(song, back, report.ticks_per_beat / 8);
}

// ---------------------------------------------------------------------------------------------
// MIDI files made here.

struct Maker {
  midi::File file;
  Maker(int division, int tracks) {
    file.division = division;
    file.tracks.resize(static_cast<std::size_t>(tracks));
  }
  void note(int track, int channel, int key, int on, int off, int velocity = 100) {
    auto& e = file.tracks[static_cast<std::size_t>(track)].events;
    e.push_back(
        midi::channel_event(static_cast<std::uint64_t>(on), midi::kNoteOn, channel, key, velocity));
    e.push_back(
        midi::channel_event(static_cast<std::uint64_t>(off), midi::kNoteOff, channel, key, 0));
  }
  void add(int track, const midi::Event& e) {
    file.tracks[static_cast<std::size_t>(track)].events.push_back(e);
  }
  rol_midi::Imported import(rol_midi::ImportOptions options = {}) {
    for (auto& t : file.tracks) {
      std::stable_sort(t.events.begin(), t.events.end(),
                       [](const midi::Event& a, const midi::Event& b) { return a.tick < b.tick; });
    }
    const midi::Read read = midi::read(midi::write(file));
    EXPECT_TRUE(read.file) << read.error;
    return rol_midi::from_midi(*read.file, bank_names(), options);
  }
};

// The song must be present, so callers assert that first. The reference points into the import and
// lasts only as long as it does.
const songtext::RolVoice& voice(const rol_midi::Imported& i, int v) {
  return i.song->voices[static_cast<std::size_t>(v)];
}

TEST(RolMidiImport, OverlappingNotesTakeFreeVoicesAndTheRestAreDroppedAndCounted) {
  Maker m(96, 1);
  for (int k = 0; k < 11; ++k) m.note(0, 0, 50 + k, 0, 96);  // eleven at once on channel 1
  m.note(0, 0, 70, 96, 192);
  const auto melodic = m.import({std::nullopt, true});
  ASSERT_TRUE(melodic.song) << melodic.error;
  // Nine of the eleven simultaneous notes find a voice and two are dropped; the twelfth comes when
  // the voices are free again, making ten.
  EXPECT_EQ(melodic.report.placed, 10);
  EXPECT_EQ(melodic.report.dropped.at("no free voice"), 2);
  for (int v = 0; v < 9; ++v) EXPECT_EQ(sounding(voice(melodic, v)).at(0).pitch, 50 + v);
  // Tick 96 of 96 a beat is one beat in, which is tick 48 on the default grid of 48.
  EXPECT_EQ(sounding(voice(melodic, 0)).at(1), (Sounding{48, 48, 70}));
  for (int v = 9; v < 11; ++v) EXPECT_TRUE(voice(melodic, v).notes.empty());
  const auto percussive = m.import({std::nullopt, false});
  ASSERT_TRUE(percussive.song);
  // With six melodic voices, six of the eleven are placed plus the later one, and five are
  // dropped.
  EXPECT_EQ(percussive.report.placed, 7);
  EXPECT_EQ(percussive.report.dropped.at("no free voice"), 5);
}

TEST(RolMidiImport, AChannelStaysInItsVoiceAndAnOverlapPrefersItsInstrument) {
  // The file's 48 ticks a beat equal the grid asked for below, so ticks pass through unchanged.
  Maker m(48, 3);
  m.add(1, midi::channel_event(0, midi::kProgram, 1, 56));  // trumpet on channel 2
  m.add(2, midi::channel_event(0, midi::kProgram, 2, 0));   // piano on channel 3
  m.note(2, 2, 60, 0, 48);
  m.note(1, 1, 72, 48, 96);  // channel 2's first note comes after channel 3's
  m.note(1, 1, 76, 48, 96);  // a chord: the trumpet's second note
  m.note(2, 2, 64, 48, 96);
  const auto i = m.import({48, true});
  ASSERT_TRUE(i.song) << i.error;
  EXPECT_EQ(sounding(voice(i, 1)), (std::vector<Sounding>{{48, 48, 72}}));
  EXPECT_EQ(sounding(voice(i, 2)), (std::vector<Sounding>{{0, 48, 60}, {48, 48, 64}}));
  // The chord's second note: no voice plays a trumpet yet, so the first free voice no other
  // channel starts in.
  EXPECT_EQ(sounding(voice(i, 0)), (std::vector<Sounding>{{48, 48, 76}}));
  const auto name = [&](int v) { return std::string(voice(i, v).instruments.at(0).name.data()); };
  EXPECT_EQ(name(0), "trumpet1");
  EXPECT_EQ(name(1), "trumpet1");
  EXPECT_EQ(name(2), "piano1");
}

TEST(RolMidiImport, ChannelTenFeedsTheFiveDrumsByFamily) {
  Maker m(96, 1);
  // Two rounds through bass drum, snare, tom, cymbal and hi-hat, with a different key of each
  // family the second time, and then one key that belongs to none.
  const int keys[] = {36, 38, 45, 49, 42, 35, 40, 50, 57, 46, 80};
  for (int k = 0; k < 11; ++k) m.note(0, 9, keys[k], k * 96, k * 96 + 24, 127);
  m.note(0, 0, 60, 0, 96);
  const auto i = m.import();
  ASSERT_TRUE(i.song) << i.error;
  EXPECT_FALSE(i.report.melodic);  // channel 10 has notes
  EXPECT_EQ(i.report.dropped.at("drum notes outside the five drums' families"), 1);
  const auto starts = [&](int v) {
    std::vector<std::pair<int, int>> out;
    for (const auto& n : sounding(voice(i, v))) out.push_back({n.start, n.pitch});
    return out;
  };
  // The strokes are one beat apart, 48 ticks here, so the sixth key falls at 240. Either bass drum
  // key becomes pitch 36 and the snare, cymbal and hi-hat become 60; only the toms keep the pitch
  // of their key.
  EXPECT_EQ(starts(6), (std::vector<std::pair<int, int>>{{0, 36}, {240, 36}}));
  EXPECT_EQ(starts(7), (std::vector<std::pair<int, int>>{{48, 60}, {288, 60}}));
  EXPECT_EQ(starts(8), (std::vector<std::pair<int, int>>{{96, 45}, {336, 50}}));
  EXPECT_EQ(starts(9), (std::vector<std::pair<int, int>>{{144, 60}, {384, 60}}));
  EXPECT_EQ(starts(10), (std::vector<std::pair<int, int>>{{192, 60}, {432, 60}}));
  EXPECT_EQ(std::string(voice(i, 6).instruments.at(0).name.data()), "bdrum1");
  EXPECT_EQ(std::string(voice(i, 10).instruments.at(0).name.data()), "hihat1");
  // Forcing melodic mode on the same file leaves no drum voices, so all eleven strokes go under
  // this one reason, the key outside the families included.
  const auto melodic = m.import({std::nullopt, true});
  ASSERT_TRUE(melodic.song);
  EXPECT_EQ(melodic.report.dropped.at("on channel 10 in melodic mode"), 11);
}

TEST(RolMidiImport, InstrumentsComeFromTheNameTheProgramsFamilyOrTheDefault) {
  struct Case {
    const char* meta;
    int program;
    const char* chosen;
  };
  const Case cases[] = {
      {"flute2", 0, "flute2"},     // the name, when the bank has it
      {"FLUTE2", 0, "FLUTE2"},     // as the bank compares names, kept as written
      {"nosuch", 56, "trumpet1"},  // else the program's
      {"", 42, "cello1"},         {"", 70, "bassoon1"},
      {"", 33, "bass1"},          {"", 62, "brass1"},  // synth brass: the nearest of the family
      {"", 124, "piano1"},                             // sound effects: none in the bank
  };
  for (const Case& c : cases) {
    Maker m(96, 1);
    // An empty name stands for a track with no name event at all, which leaves the choice to the
    // program.
    if (*c.meta) m.add(0, midi::text_event(0, midi::kMetaInstrumentName, c.meta));
    m.add(0, midi::channel_event(0, midi::kProgram, 0, c.program));
    m.note(0, 0, 60, 0, 96);
    const auto i = m.import();
    ASSERT_TRUE(i.song) << i.error;
    EXPECT_EQ(std::string(voice(i, 0).instruments.at(0).name.data()), c.chosen)
        << c.meta << " " << c.program;
  }
  // The way back, from a bank name to a program. Names that share a beginning must stay apart:
  // bassoon1 is not a bass and harpsi1 is not a harp. A name nothing matches gives program 0.
  EXPECT_EQ(rol_midi::instrument_program("bassoon1"), 70);
  EXPECT_EQ(rol_midi::instrument_program("bass2"), 33);
  EXPECT_EQ(rol_midi::instrument_program("harpsi1"), 6);
  EXPECT_EQ(rol_midi::instrument_program("harp1"), 46);
  EXPECT_EQ(rol_midi::instrument_program("zzz"), 0);
}

TEST(RolMidiImport, VolumeIsChannelVolumeTimesExpressionTimesVelocity) {
  Maker m(96, 1);
  m.add(0, midi::channel_event(0, midi::kControl, 0, 7, 64));
  m.note(0, 0, 60, 0, 96, 127);
  m.note(0, 0, 62, 96, 192, 64);
  // Controller 11 is expression, and it arrives halfway through the second note, so the volume has
  // to change while the note sounds. Until then expression counts as full.
  m.add(0, midi::channel_event(144, midi::kControl, 0, 11, 32));
  const auto i = m.import({96, true});
  ASSERT_TRUE(i.song) << i.error;
  const auto& volumes = voice(i, 0).volumes;
  // The three values are about 0.504, 0.254 and 0.064: each step multiplies in one more factor
  // below 1.
  EXPECT_NEAR(value_at(volumes, 0), 64 / 127.0, 1e-6);
  EXPECT_NEAR(value_at(volumes, 96), 64 / 127.0 * 64 / 127.0, 1e-6);
  EXPECT_NEAR(value_at(volumes, 144), 64 / 127.0 * 32 / 127.0 * 64 / 127.0, 1e-6);
}

TEST(RolMidiImport, PitchBendsFollowTheChannelsBendRange) {
  Maker m(96, 1);
  // The second data byte is the high one: 96 * 128 = 12288, which is 4096 above the centre of
  // 8192.
  m.add(0, midi::channel_event(0, midi::kPitchBend, 0, 0, 96));  // 12288: half up
  m.note(0, 0, 60, 0, 96);
  // Controllers 101 and 100 at zero select the bend range, and controller 6 then sets it, so this
  // order matters. No new bend is sent: the one already in force must be worked out again with the
  // new range.
  m.add(0, midi::channel_event(48, midi::kControl, 0, 101, 0));
  m.add(0, midi::channel_event(48, midi::kControl, 0, 100, 0));
  m.add(0, midi::channel_event(48, midi::kControl, 0, 6, 1));  // one semitone from here
  const auto i = m.import({96, true});
  ASSERT_TRUE(i.song) << i.error;
  const auto& pitches = voice(i, 0).pitches;
  // General MIDI's two semitones, beyond what a ROL song holds: held at one.
  EXPECT_NEAR(value_at(pitches, 0), 2.0, 1e-6);
  EXPECT_NEAR(value_at(pitches, 48), 1.0 + 4096 / 8191.0, 1e-6);
  EXPECT_EQ(i.report.events_cut.at("pitch bends past a semitone, held there"), 1);
}

TEST(RolMidiImport, TemposBecomeABasicTempoAndMultipliersThePlayerPlaysExactly) {
  Maker m(96, 2);
  // Microseconds a beat. Sixty million divided by them gives 100, 150, about 180, 60 and about
  // 127.7 beats a minute; the last is expected as 128.
  const int us[] = {600'000, 400'000, 333'333, 1'000'000, 470'000};
  for (int k = 0; k < 5; ++k) {
    const auto u = static_cast<std::uint32_t>(us[k]);
    // A tempo event holds its value in three bytes, the highest first.
    m.add(0, midi::meta_event(static_cast<std::uint64_t>(k * 96), midi::kMetaTempo,
                              {static_cast<std::uint8_t>(u >> 16),
                               static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u)}));
  }
  m.note(1, 0, 60, 0, 480);
  const auto i = m.import({96, true});
  ASSERT_TRUE(i.song) << i.error;
  EXPECT_EQ(i.song->basic_tempo, 100);
  const int played[] = {100, 150, 180, 60, 128};
  ASSERT_EQ(i.song->tempos.size(), 5u);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(i.song->tempos[static_cast<std::size_t>(k)].time, k * 96);
    // The player truncates the product, so a multiplier stored slightly too small would play 179
    // instead of 180. The cast to float checks it in the precision the player works with.
    EXPECT_EQ(rol_midi::played_tempo(
                  100, static_cast<float>(i.song->tempos[static_cast<std::size_t>(k)].value)),
              played[k]);
  }
}

TEST(RolMidiImport, AbsurdTemposAndNoNotesAreRefused) {
  // A beat of no length, a beat of 100 microseconds, which is 600,000 beats a minute, and an event
  // with two bytes where a tempo has three.
  const std::vector<std::uint8_t> bad[] = {{0, 0, 0}, {0, 0, 100}, {0x07, 0xA1}};
  const char* why[] = {"absurd tempo of 0", "absurd tempo of 600000 beats", "tempo event of 2"};
  for (int k = 0; k < 3; ++k) {
    Maker m(96, 1);
    m.add(0, midi::meta_event(10, midi::kMetaTempo, bad[k]));
    m.note(0, 0, 60, 0, 96);
    const auto i = m.import();
    EXPECT_FALSE(i.song);
    EXPECT_NE(i.error.find(why[k]), std::string::npos) << i.error;
    // The message counts tracks from 1, so the Maker's track 0 is track 1 here.
    EXPECT_NE(i.error.find("track 1 at tick 10"), std::string::npos) << i.error;
  }
  Maker empty(96, 1);
  empty.add(0, midi::channel_event(0, midi::kProgram, 0, 3));
  EXPECT_EQ(empty.import().error, "holds no notes");
}

TEST(RolMidiImport, WhatPassesTheRolLimitsIsCutAndCounted) {
  Maker m(4, 1);
  for (int k = 0; k < 9000; ++k) m.note(0, 0, 60, 2 * k, 2 * k + 1);  // a rest after each note
  m.note(0, 1, 60, 32000, 33000);  // ends past tick 32,767 at every grid
  m.note(0, 2, 60, 33000, 33001);  // starts past it
  const auto i = m.import();
  ASSERT_TRUE(i.song) << i.error;
  EXPECT_EQ(i.report.ticks_per_beat, 4);  // no grid fits: the coarsest
  // 4,096 notes and the 4,095 rests between them fill a voice.
  EXPECT_EQ(i.report.dropped.at("past a voice's 8191 notes"), 9000 - 4096);
  EXPECT_EQ(i.report.dropped.at("past tick 32767"), 1);
  EXPECT_EQ(i.report.shortened.at("to end at tick 32767"), 1);
  EXPECT_EQ(voice(i, 0).notes.size(), 8191u);
  // 32767 - 32000 leaves 767 ticks of the note that was to last 1,000.
  EXPECT_EQ(sounding(voice(i, 1)), (std::vector<Sounding>{{32000, 767, 60}}));
  // The song the library reads is the one written.
  const songtext::RolSong back = through_library(*i.song, "limits.rol");
  EXPECT_EQ(songtext::write_rol(back), songtext::write_rol(*i.song));
}

TEST(RolMidiImport, AFullSongKeepsItsNotesAndFitsTheMachinesMemory) {
  // Eleven voices of 8,191 notes, each note with a volume and a bend of its own: more records
  // than the far heap holds.
  const int channels[] = {0, 1, 2, 3, 4, 5, 9, 9, 9, 9, 9};
  const int keys[] = {60, 62, 64, 65, 67, 69, 36, 38, 45, 49, 42};
  Maker m(4, 11);
  for (int t = 0; t < 11; ++t) {
    for (int k = 0; k < rol_midi::kMaxNotes; ++k) {
      const auto at = static_cast<std::uint64_t>(k);
      m.add(t, midi::channel_event(at, midi::kControl, channels[t], 7, k % 128));
      m.add(t, midi::channel_event(at, midi::kPitchBend, channels[t], k % 128, 64));
      m.note(t, channels[t], keys[t], k, k + 1);
    }
  }
  const auto i = m.import();
  ASSERT_TRUE(i.song) << i.error;
  // Each note is a quarter of a beat, 4 ticks at this grid, and 8191 * 4 = 32764 is just below the
  // limit of 32767.
  EXPECT_EQ(i.report.ticks_per_beat, 16);  // 8,191 beats of 16th notes: 32,764 ticks
  EXPECT_EQ(i.report.placed, 11 * rol_midi::kMaxNotes);
  EXPECT_GT(i.report.events_cut.at("volume changes past what the machine's memory holds"), 0);
  // Adds up the song's records at 6 bytes for a tempo, volume or bend, 4 for a note and 14 for an
  // instrument. The notes alone take 11 * 8191 * 4 = 360,404 bytes, and since all of them must be
  // kept, the volume and bend changes are what gives way.
  long bytes = 6 * static_cast<long>(i.song->tempos.size());
  for (const auto& v : i.song->voices) {
    bytes += 4 * static_cast<long>(v.notes.size()) + 14 * static_cast<long>(v.instruments.size()) +
             6 * static_cast<long>(v.volumes.size() + v.pitches.size());
  }
  EXPECT_LE(bytes, rol_midi::kMaxSongBytes);
  // Each voice may stop at most two 6-byte records short of its share; a larger gap would mean
  // changes were cut that still had room.
  EXPECT_GT(bytes, rol_midi::kMaxSongBytes - 11 * 12);  // the voices share what is left
  // The library loads it: every note, as written.
  const songtext::RolSong back = through_library(*i.song, "full.rol");
  EXPECT_EQ(songtext::write_rol(back), songtext::write_rol(*i.song));
}

TEST(RolMidiImport, InstrumentChangesPastTheMachinesMemoryAreCutWithTheirNotes) {
  // Nine channels, each changing program before every one of its 8,000 notes: the instrument
  // records alone pass what the far heap holds.
  Maker m(1, 9);
  for (int c = 0; c < 9; ++c) {
    for (int k = 0; k < 8000; ++k) {
      m.add(c, midi::channel_event(static_cast<std::uint64_t>(k), midi::kProgram, c, k % 2 * 40));
      m.note(c, c, 60, k, k + 1);
    }
  }
  const auto i = m.import();
  ASSERT_TRUE(i.song) << i.error;
  EXPECT_GT(i.report.placed, 9 * 2900);
  EXPECT_EQ(i.report.placed + i.report.dropped.at("past what the machine's memory holds"),
            i.report.notes);
  const int cut = i.report.events_cut.at("instrument changes past what the machine's memory holds");
  int kept = 0;
  for (int v = 0; v < 9; ++v) {
    const auto& vo = voice(i, v);
    kept += static_cast<int>(vo.instruments.size());
    // Each voice keeps the instrument changes of the notes it keeps, and no more.
    ASSERT_FALSE(vo.notes.empty());
    EXPECT_LE(vo.instruments.back().time, sounding(vo).back().start);
    EXPECT_EQ(vo.instruments.size(), vo.notes.size());
  }
  EXPECT_EQ(kept + cut + i.report.events_cut.at("instrument changes past a voice's 4681"),
            9 * 8000);
  // The player sets it up, with the bank its instruments came from.
  EXPECT_EQ(rol_midi::player_problem(songtext::write_rol(*i.song), kData / "STANDARD.BNK"),
            std::nullopt);
}

TEST(RolMidiImport, ThePlayersSetUpIsTheTestOfASong) {
  std::string error;
  const auto title = rol_midi::read_rol(kData / "TITLE.ROL", error);
  ASSERT_TRUE(title) << error;
  const fs::path bank = kData / "STANDARD.BNK";
  EXPECT_EQ(rol_midi::player_problem(songtext::write_rol(*title), bank), std::nullopt);
  // Eleven full voices with full volume and pitch tracks pass the machine's memory.
  songtext::RolSong full;
  for (auto& v : full.voices) {
    v.notes.assign(rol_midi::kMaxNotes, {60, 1});
    v.volumes.assign(rol_midi::kMaxValueEvents, {0, 0.5});
    v.pitches.assign(rol_midi::kMaxValueEvents, {0, 1.0});
  }
  const auto refused = rol_midi::player_problem(songtext::write_rol(full), bank);
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused, "the player cannot load it");
  EXPECT_EQ(rol_midi::player_problem(songtext::write_rol(*title), kData / "TITLE.ROL"),
            "the player cannot open the bank");
}

TEST(RolMidiExport, TemposAreThePlayersHeldToWhatAMidiFileHoldsNeverWrapped) {
  struct Case {
    double basic;
    float multiplier;
    int played;
  };
  const Case cases[] = {
      {120, 0.9f, 107},  {100, 0.02f, 1},    // 1.9999999: truncated, as the player does
      {100, 400, 32767}, {40000, 1, 32767},  // the player holds both in 16 bits
      {100, -1, 1},      {-100, -2, 200},   {100, 1e30f, 32767}, {120.9, 1, 120},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rol_midi::played_tempo(c.basic, c.multiplier), c.played)
        << c.basic << " x " << c.multiplier;
  }
  songtext::RolSong song;
  song.basic_tempo = 100;
  song.tempos = {{0, 0.02f}, {4, 400}, {8, 0.035f}, {12, 0.05f}};
  song.voices[0].notes = {{60, 16}};
  rol_midi::ExportCount count;
  const midi::File f = rol_midi::to_midi(song, "T", &count);
  std::vector<std::uint32_t> tempos;
  for (const auto& e : f.tracks[0].events) {
    if (e.is_meta(midi::kMetaTempo)) tempos.push_back(*midi::tempo_us(e));
  }
  // 1 and 3 beats a minute are slower than a MIDI file holds (3.58 at the slowest); 5 is not.
  EXPECT_EQ(tempos, (std::vector<std::uint32_t>{0xFFFFFF, 1831, 0xFFFFFF, 12'000'000}));
  EXPECT_EQ(count.slow_tempos, 2);
  EXPECT_EQ(count.slowest_tempo, 1);
}

TEST(RolMidiExport, TracksChannelsDrumNotesAndTheTempoMap) {
  std::string error;
  const auto title = rol_midi::read_rol(kData / "TITLE.ROL", error);
  ASSERT_TRUE(title) << error;
  const midi::File f = rol_midi::to_midi(*title, "TITLE");
  EXPECT_EQ(f.format, 1);
  EXPECT_EQ(f.division, 24);
  // One track for the tempos and one for each of the eleven voices.
  ASSERT_EQ(f.tracks.size(), 12u);
  std::map<int, std::set<int>> keys_by_track;
  std::vector<std::string> names;
  for (std::size_t t = 1; t < f.tracks.size(); ++t) {
    for (const auto& e : f.tracks[t].events) {
      if (e.is_meta(midi::kMetaTrackName)) names.emplace_back(e.bytes.begin(), e.bytes.end());
      if (e.is_channel() && e.kind() == midi::kNoteOn) {
        // Tracks 1 to 6 are the melodic voices on channels 0 to 5, and tracks 7 to 11, the drums,
        // share channel 9 and are told apart by key.
        EXPECT_EQ(e.channel(), t <= 6 ? static_cast<int>(t) - 1 : 9);
        keys_by_track[static_cast<int>(t)].insert(e.data1);
      }
    }
  }
  EXPECT_EQ(names.at(0), "TITLE voice 0");
  EXPECT_EQ(names.at(6), "TITLE voice 6 bass drum");
  EXPECT_EQ(keys_by_track[7], (std::set<int>{36}));
  EXPECT_EQ(keys_by_track[8], (std::set<int>{38}));
  EXPECT_EQ(keys_by_track[9], (std::set<int>{50}));  // the toms play from A3 up: the high tom
  EXPECT_EQ(keys_by_track[10], (std::set<int>{49}));
  EXPECT_EQ(keys_by_track[11], (std::set<int>{42}));
  std::vector<std::uint32_t> tempos;
  for (const auto& e : f.tracks[0].events) {
    if (e.is_meta(midi::kMetaTempo)) tempos.push_back(*midi::tempo_us(e));
  }
  // As the player truncates a float times 120: 0.9 is 107, 1.0 is 120, 1.05 is 125.
  ASSERT_GE(tempos.size(), 3u);
  // Sixty million divided by 107, 120 and 125, rounded. The third would be 126 in exact
  // arithmetic, but 1.05 as a float is slightly less.
  EXPECT_EQ(tempos[0], 560748u);
  EXPECT_EQ(tempos[1], 500000u);
  EXPECT_EQ(tempos[2], 480000u);
  EXPECT_EQ(rol_midi::drum_note(8, 40), 41);
  // A tom's pitch goes to a nearby tom key and not straight through, since key 46 is the open
  // hi-hat. It lies as far from 45 as from 47, and the lower one is taken.
  EXPECT_EQ(rol_midi::drum_note(8, 46), 45);
  EXPECT_EQ(rol_midi::drum_note(8, 47), 47);
}

TEST(RolMidiExport, MelodicSongsUseNineChannelsAndADrumsVolumeIsItsVelocity) {
  songtext::RolSong song;
  song.ticks_per_beat = 4;
  song.music_mode = 1;
  for (int v = 0; v < songtext::kVoices; ++v) {
    // The rest comes first so that the export must carry it into the note's tick: each voice
    // sounds at tick 4. The pitch differs by voice, which shows below which voice a track came
    // from.
    song.voices[static_cast<std::size_t>(v)].notes = {{0, 4}, {50 + v, 4}};
  }
  rol_midi::ExportCount count;
  midi::File f = rol_midi::to_midi(song, "M", &count);
  ASSERT_EQ(f.tracks.size(), 10u);  // voices 9 and 10 are not played
  EXPECT_EQ(count.unplayed_voices, 2);
  for (std::size_t t = 1; t < f.tracks.size(); ++t) {
    for (const auto& e : f.tracks[t].events) {
      if (e.is_channel() && e.kind() == midi::kNoteOn) {
        EXPECT_EQ(e.channel(), static_cast<int>(t) - 1);
        EXPECT_EQ(e.data1, 50 + static_cast<int>(t) - 1);
        // Without volume events a voice plays at 1.0, the full 127.
        EXPECT_EQ(e.data2, 127);
        EXPECT_EQ(e.tick, 4u);
      }
    }
  }
  // Percussive: the snare's volume at each stroke is the stroke's velocity.
  song.music_mode = 0;
  for (auto& v : song.voices) v.notes.clear();
  // Strokes start at 0, 4, 8 and 12; the rest of length zero takes no time and must not make a
  // stroke.
  song.voices[7].notes = {{60, 4}, {60, 4}, {60, 4}, {0, 0}, {60, 2}};
  // 0.5 * 127 is 63.5 and becomes 64, 0.25 becomes 32, and 2.0 is held at 127. The change at tick
  // 6 falls within the second stroke, so it is first heard in the third.
  song.voices[7].volumes = {{0, 0.5}, {6, 0.25}, {12, 2.0}};
  f = rol_midi::to_midi(song, "P", &count);
  // Voices without notes get no track, which leaves the tempo track and the snare's.
  ASSERT_EQ(f.tracks.size(), 2u);
  std::vector<std::pair<std::uint64_t, int>> strokes;
  for (const auto& e : f.tracks[1].events) {
    if (e.is_channel() && e.kind() == midi::kNoteOn) {
      EXPECT_EQ(e.channel(), 9);
      EXPECT_EQ(e.data1, 38);
      strokes.push_back({e.tick, e.data2});
    }
  }
  EXPECT_EQ(strokes,
            (std::vector<std::pair<std::uint64_t, int>>{{0, 64}, {4, 64}, {8, 32}, {12, 127}}));
}

}  // namespace
