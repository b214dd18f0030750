// The music library's player through the driver: a song from files plays on the driver's clock,
// and a minute of it renders to the same WAV and VGM bytes every time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "driver/resident.h"
#include "host/audio/device_stream.h"
#include "host/audio/fanout.h"
#include "host/audio/vgm_writer.h"
#include "host/audio/wav_writer.h"
#include "music/music.h"
#include "notation/songtext.h"
#include "pc/layout.h"
#include "tests/driver_harness.h"
#include "tests/sanitizer.h"

namespace driver_test {
namespace {

constexpr const char* kBank = R"(
# name used mode perc | op0: ksl mult fb att sl sus dec rel out am vib ksr fm | op1 | wave0 wave1
piano   1 0 0  | 1 1 3 13 4 0 5 5 30 0 0 1 1  | 0 1 0 14 6 0 3 5 8 0 0 1 0 | 0 0
bass    1 0 0  | 0 0 4 15 2 1 4 6 20 0 0 0 1  | 0 1 0 15 3 1 3 6 4 0 0 0 0 | 0 0
kick    1 1 6  | 0 0 3 15 4 0 8 7 10 0 0 0 1  | 0 0 0 15 5 0 7 7 0 0 0 0 0 | 0 0
snare   1 1 7  | 0 0 0 15 5 0 8 7 2 0 0 0 0   | 0 0 0 0 0 0 0 0 0 0 0 0 0  | 0 0
hihat   1 1 10 | 0 1 0 15 6 0 9 8 4 0 0 0 0   | 0 0 0 0 0 0 0 0 0 0 0 0 0  | 0 0
)";

// One beat a note at 120, then 240 from tick 8 on.
constexpr const char* kTimedSong = R"(
ticks_per_beat 4
basic_tempo 120
mode percussive
tempo 0 1.0
tempo 8 2.0
voice 0
  instr 0 piano
  notes 60/4 62/4 64/8
)";

constexpr const char* kBusySong = R"(
ticks_per_beat 8
basic_tempo 132
mode percussive
tempo 0 1.0
tempo 64 1.25
voice 0
  instr 0 piano
  volume 0 0.9
  notes (60/4 64/4 67/4 72/4 67/4 64/4)x4
voice 1
  instr 0 bass
  notes (36/8 43/8 41/8 38/8)x3
  pitch 32 1.2
  pitch 40 1.0
voice 6
  instr 0 kick
  notes (36/8 r/8)x6
voice 7
  instr 0 snare
  notes (r/8 60/8)x6
voice 10
  instr 0 hihat
  notes (60/4)x24
)";

// A folder with the song and the bank, as the program's drive C:.
std::filesystem::path song_folder(const std::string& name, const char* song) {
  auto dir = std::filesystem::temp_directory_path() /
             ("driver_player_" + name + "_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto rol = songtext::parse_rol(song);
  const auto bnk = songtext::parse_bnk(kBank);
  EXPECT_TRUE(rol.value) << rol.error;
  EXPECT_TRUE(bnk.value) << bnk.error;
  std::string error;
  EXPECT_TRUE(
      songtext::write_binary_file(dir / "SONG.ROL", songtext::write_rol(*rol.value), &error));
  EXPECT_TRUE(
      songtext::write_binary_file(dir / "SONG.BNK", songtext::write_bnk(*bnk.value), &error));
  return dir;
}

pc::MachineConfig config_for(const std::filesystem::path& dir) {
  pc::MachineConfig c = headless_config();
  c.drive_c = dir;
  return c;
}

// The game's use of the library: one pump call per pass, a pass costing `pass_ns`.
int play(Rig& rig, std::uint64_t until_ns, bool repeat, std::uint64_t pass_ns = 1'000'000) {
  music::reset_music();
  music::A_use();
  music::A_rol_name("SONG.ROL");
  music::A_bank_name("SONG.BNK");
  if (repeat) music::A_turn_on();
  int ends = 0;
  while (rig.machine.now_ns() < until_ns) {
    if (music::A_play_music() == 13) {
      ++ends;
      if (!repeat) break;
    }
    rig.machine.advance(pass_ns);
  }
  music::A_play_off();
  return ends;
}

std::vector<std::uint64_t> key_ons(const Recorder& r, int ch) {
  std::vector<std::uint64_t> at;
  bool keyed = false;
  for (const Write& w : r.writes) {
    if (w.reg != 0xB0 + ch) continue;
    const bool k = (w.value & 0x20) != 0;
    if (k && !keyed) at.push_back(w.sample);
    keyed = k;
  }
  return at;
}

TEST(DriverPlayer, SongPlaysOnTheDriversClockAndEnds) {
  const auto dir = song_folder("timed", kTimedSong);
  Rig rig(true, config_for(dir));
  int ends = 0;
  rig.run([&] { ends = play(rig, 10'000'000'000, false); });
  EXPECT_EQ(ends, 1);
  const auto ons = key_ons(rig.out, 0);
  ASSERT_EQ(ons.size(), 3u);
  const std::uint64_t beat = ceil_div(kUnitsPerBeat, 120);
  EXPECT_EQ(ons[1] - ons[0], beat);
  EXPECT_EQ(ons[2] - ons[1], beat);
  // The last note, two beats at 240, ends where it should; nothing sounds after it.
  std::uint64_t last_off = 0;
  for (const Write& w : rig.out.of(0xB0, ons[2])) {
    if ((w.value & 0x20) == 0) {
      last_off = w.sample;
      break;
    }
  }
  EXPECT_EQ(last_off - ons[2], ceil_div(2 * kUnitsPerBeat, 240));
  // The instrument reached the chip by the first note: the piano's carrier attack 14, decay 3.
  int carrier_ad = -1;
  for (const Write& w : rig.out.of(0x63)) {
    if (w.sample <= ons[0]) carrier_ad = w.value;
  }
  EXPECT_EQ(carrier_ad, 14 << 4 | 3);
  std::filesystem::remove_all(dir);
}

// A host that removes the driver while a song plays: the pump goes on being called and finds no
// driver, and the stop releases the song without calling one.
TEST(DriverPlayer, AfterTheDriverIsRemovedMidSongThePumpIsSilentAndTheStopReleasesTheSong) {
  const auto dir = song_folder("unsound", kBusySong);
  Rig rig(true, config_for(dir));
  rig.run([&] {
    music::reset_music();
    ASSERT_NE(music::A_use(), 0);
    music::A_rol_name("SONG.ROL");
    music::A_bank_name("SONG.BNK");
    music::A_turn_on();
    music::A_init_card();
    const unsigned long before = pc::farcoreleft();
    ASSERT_EQ(music::A_play_music(), 0);  // set up
    for (int pass = 0; pass < 500; ++pass) {
      ASSERT_EQ(music::A_play_music(), 0);
      rig.machine.advance(1'000'000);
    }
    ASSERT_NE(music::A_play_pos, 0);
    ASSERT_TRUE(music::instr_list);
    ASSERT_FALSE(key_ons(rig.out, 0).empty()) << "the song is playing";
    ASSERT_EQ(music::A_unsound(), 1);
    const std::size_t writes = rig.out.writes.size();
    for (int pass = 0; pass < 500; ++pass) {
      EXPECT_EQ(music::A_play_music(), 27);
      rig.machine.advance(1'000'000);
    }
    music::A_play_off();
    EXPECT_EQ(music::A_play_pos, 0);
    EXPECT_FALSE(music::instr_list);
    for (const auto& rec : music::A_recs) EXPECT_FALSE(rec.note_data || rec.instr_data);
    EXPECT_EQ(pc::farcoreleft(), before) << "the song's memory is given back";
    EXPECT_EQ(rig.out.writes.size(), writes) << "the removed driver writes no register";
    music::A_play_off();
  });
  std::filesystem::remove_all(dir);
}

std::vector<char> read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A minute of the looping song, rendered headless to a WAV at 48000 Hz and a VGM log.
std::pair<std::vector<char>, std::vector<char>> render_minute(const std::filesystem::path& dir,
                                                              const std::string& tag) {
  std::string error;
  const auto wav_path = dir / ("minute_" + tag + ".wav");
  const auto vgm_path = dir / ("minute_" + tag + ".vgm");
  auto wav = host::audio::WavWriter::create(wav_path, 48000, 0.8, error);
  auto vgm = host::audio::VgmWriter::create(vgm_path, error);
  EXPECT_TRUE(wav && vgm) << error;
  host::audio::Fanout fan;
  fan.add(wav.get());
  fan.add(vgm.get());
  {
    Rig rig(true, config_for(dir), &fan);
    int ends = 0;
    rig.run([&] { ends = play(rig, 60'000'000'000, true); });
    EXPECT_GE(ends, 5);  // the song loops
    rig.sound->flush();
    EXPECT_EQ(wav->finish(), "");
    EXPECT_EQ(vgm->finish(), "");
    EXPECT_NEAR(static_cast<double>(wav->frames_written()), 60.0 * 48000, 100.0);
  }
  return {read_file(wav_path), read_file(vgm_path)};
}

TEST(DriverPlayer, MinuteRenderIsByteIdenticalRunToRun) {
  const auto dir = song_folder("minute", kBusySong);
  const auto [wav1, vgm1] = render_minute(dir, "a");
  const auto [wav2, vgm2] = render_minute(dir, "b");
  ASSERT_GT(wav1.size(), 60u * 48000 * 2);
  EXPECT_TRUE(wav1 == wav2);
  EXPECT_TRUE(vgm1 == vgm2);
  // Not silence: some sample well away from zero.
  bool loud = false;
  for (std::size_t i = 44; i + 1 < wav1.size() && !loud; i += 2) {
    const int v = static_cast<std::int16_t>(static_cast<std::uint8_t>(wav1[i]) |
                                            static_cast<std::uint8_t>(wav1[i + 1]) << 8);
    loud = v > 2000 || v < -2000;
  }
  EXPECT_TRUE(loud);
  std::filesystem::remove_all(dir);
}

// Guard words in the modelled memory on both sides of the driver's resident data (the running
// count at data:06C2h, all it writes) and of the argument words the library hands it (at the
// start of the program's far-data window): a whole song through the library leaves each guard,
// and the rest of the resident image, as it was.
TEST(DriverPlayer, ASongLeavesTheGuardsAroundTheDriversDataAndItsArgumentsAsTheyWere) {
  const auto dir = song_folder("canary", kBusySong);
  Rig rig(true, config_for(dir));
  constexpr std::uint16_t kCount = driver::ResidentImage::kCountOffset;
  constexpr std::uint16_t kArgumentBytes = 5 * 2;  // the most words a function takes
  struct Guard {
    std::uint32_t at;
    std::uint16_t word;
  };
  std::vector<Guard> guards;
  std::vector<std::uint8_t> image_before, image_after;
  const auto image = [&] {  // the environment and program blocks, less the count's 4 bytes
    std::vector<std::uint8_t> bytes;
    const auto add = [&](std::uint16_t seg, std::uint16_t paragraphs) {
      for (std::uint32_t i = 0; i < paragraphs * 16u; ++i) {
        const std::uint32_t at = pc::linear_address(seg, 0) + i;
        const std::uint32_t count = rig.sound->data_segment() * 16u + kCount;
        if (at < count || at >= count + 4) bytes.push_back(rig.machine.read8(at));
      }
    };
    add(rig.sound->environment_segment(), driver::ResidentImage::kEnvironmentParagraphs);
    add(rig.sound->program_segment(), driver::ResidentImage::kProgramParagraphs);
    return bytes;
  };
  std::uint32_t most_count = 0;
  int ended = 0;
  rig.run([&] {
    music::reset_music();
    ASSERT_NE(music::A_use(), 0);
    music::A_rol_name("SONG.ROL");
    music::A_bank_name("SONG.BNK");
    ASSERT_EQ(music::A_play_music(), 0);  // the song set up, its files read
    const auto data = rig.sound->data_segment();
    const auto args =
        static_cast<std::uint16_t>(rig.machine.program_segment() + pc::kDataSegOffset);
    guards = {{pc::linear_address(data, kCount - 2), 0xA5C3},
              {pc::linear_address(data, kCount + 4), 0x5A3C},
              {pc::linear_address(args, pc::kFarDataArea - 2), 0xC3A5},
              {pc::linear_address(args, pc::kFarDataArea + kArgumentBytes), 0x3C5A}};
    for (const Guard& g : guards) rig.machine.write16(g.at, g.word);
    image_before = image();
    while (rig.machine.now_ns() < 60'000'000'000 && ended == 0) {
      if (music::A_play_music() == 13) ++ended;
      most_count = std::max(most_count, rig.count());
      rig.machine.advance(1'000'000);
    }
    image_after = image();
    music::A_play_off();
  });
  EXPECT_EQ(ended, 1);
  EXPECT_GT(most_count, 0u);  // the driver wrote its count all along
  for (const Guard& g : guards) {
    EXPECT_EQ(rig.machine.read16(g.at), g.word) << std::hex << "guard at " << g.at;
  }
  EXPECT_TRUE(image_before == image_after);
  std::filesystem::remove_all(dir);
}

using test_build::kSlowedBySanitizer;

TEST(DriverPlayer, InteractiveRunFeedsTheDeviceWithoutUnderruns) {
  const auto dir = song_folder("device", kBusySong);
  std::string error;
  auto device = host::audio::DeviceStream::create({}, error);
  ASSERT_TRUE(device) << error;
  pc::MachineConfig config = config_for(dir);
  config.interactive = true;
  std::atomic<bool> done{false};
  std::uint64_t pulled = 0;
  // An audio device's thread: 1024 frames at 48000 Hz every 21.3 ms of wall time.
  std::thread callback([&] {
    std::vector<std::int16_t> out(1024);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 1; !done.load(); ++i) {
      device->pull(out.data(), out.size());
      pulled += out.size();
      std::this_thread::sleep_until(start + std::chrono::microseconds(i * 21333));
    }
  });
  {
    Rig rig(true, config, device.get());
    rig.run([&] {
      play(rig, rig.machine.now_ns() + 3'000'000'000, true);
      done.store(true);  // the device stops while the machine still feeds it
      callback.join();
    });
  }
  EXPECT_GT(pulled, 2u * 48000);
  EXPECT_GT(device->fill_frames() + pulled, 2u * 48000);
  // Keeping up in real time is the release build's promise; a sanitizer build may fall behind
  // on a busy machine.
  if (!kSlowedBySanitizer) {
    EXPECT_EQ(device->underruns(), 0u);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace driver_test
