// rolplay's WAV and VGM files against a render of the same run made here, in this process, on
// the plain path: the player's program on the machine, the sound driver and the writers, all on
// one thread, the WAV's samples converted one by one. The files must be the same, byte for
// byte, at every rate, volume, number of plays and time limit.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "host/audio/fanout.h"
#include "host/audio/vgm_writer.h"
#include "host/audio/wav_writer.h"
#include "host/player/player.h"
#include "notation/songtext.h"
#include "pc/machine.h"

namespace {

namespace fs = std::filesystem;

const fs::path kBin = fs::path(WALKDEMO_BINARY_DIR) / "bin";
const fs::path kData = WALKDEMO_DATA_DIR;

std::vector<char> file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A short, busy percussive song: eleven voices of short notes, the five drums among them,
// with tempo, volume, pitch and instrument changes; a play lasts about three and a half
// seconds.
songtext::RolSong busy_song() {
  constexpr int kNotes = 32;
  const char* melodic[] = {"piano1", "elpiano1", "strings1", "bass1", "organ1", "harp1"};
  const char* drums[] = {"bdrum1", "snare1", "tom1", "cymbal1", "hihat1"};
  songtext::RolSong song;
  song.ticks_per_beat = 8;
  song.music_mode = 0;
  for (int t = 0; t < 6; ++t) song.tempos.push_back({t * 10, 1.0 + t % 3 * 0.25});
  for (int v = 0; v < songtext::kVoices; ++v) {
    auto& voice = song.voices[static_cast<std::size_t>(v)];
    for (int n = 0; n < kNotes; ++n) {
      voice.notes.push_back({n % 8 == 7 ? 0 : 48 + (n * 7 + v) % 36, 1 + (n + v) % 3});
    }
    for (int k = 0; k < 8; ++k) {
      voice.volumes.push_back({k * 8, 0.5 + k % 5 * 0.1});
      voice.pitches.push_back({k * 8 + 3, 1.0 + (k % 3 - 1) * 0.02});
    }
    for (int k = 0; k < 2; ++k) {
      songtext::RolInstrEvent e;
      e.time = k * 32;
      std::snprintf(e.name.data(), e.name.size(), "%s",
                    v < 6 ? melodic[(v + k) % 6] : drums[v - 6]);
      voice.instruments.push_back(e);
    }
  }
  return song;
}

struct Options {
  int rate_hz = 48000;
  double volume = 1.0;
  int loops = 1;
  std::optional<double> max_seconds;
  bool tail = true;

  std::string arguments() const {
    char text[128];
    std::snprintf(text, sizeof text, "--rate %d --volume %g --loops %d", rate_hz, volume, loops);
    std::string a = text;
    if (max_seconds) a += " --max-seconds " + std::to_string(*max_seconds);
    if (!tail) a += " --no-tail";
    return a;
  }
};

// The run rolplay makes for `SONG -o WAV --vgm VGM` with these options, here, on the plain
// path (the chip and the WAV's work on the machine's thread): drive C: the song's folder, the WAV
// and then the VGM writer behind the driver, a time limit of --max-seconds (else an hour), the
// player's program with its tail unless --no-tail, then the driver flushed and the files
// completed.
void reference_render(const fs::path& dir, const Options& o, const fs::path& wav_path,
                      const fs::path& vgm_path) {
  pc::MachineConfig config;
  config.drive_c = dir;
  config.interactive = false;
  config.console_to_stdout = false;
  pc::Machine machine(config);
  std::string error;
  auto wav = host::audio::WavWriter::create(wav_path, o.rate_hz, o.volume, error,
                                            host::audio::WavWriter::Pipeline::plain);
  ASSERT_TRUE(wav) << error;
  auto vgm = host::audio::VgmWriter::create(vgm_path, error);
  ASSERT_TRUE(vgm) << error;
  host::audio::Fanout fanout;
  fanout.add(wav.get());
  fanout.add(vgm.get());
  auto sound = driver::install(machine, {.output = &fanout, .chip_thread = false});
  ASSERT_TRUE(sound);
  machine.set_time_limit(static_cast<std::uint64_t>(o.max_seconds.value_or(3600.0) * 1e9), 3,
                         "--max-seconds");
  host::player::Plan plan;
  plan.song = "BUSY.ROL";
  plan.bank = "STANDARD.BNK";
  plan.loops = o.loops;
  plan.to_device = false;
  if (o.tail) plan.silent = [&sound] { return sound->chip_silent(); };
  host::player::Outcome outcome;
  host::player::Progress progress(machine, false, o.loops);
  machine.run([&] { host::player::play(plan, progress, outcome); });
  sound->flush();
  EXPECT_EQ(wav->finish(), "");
  EXPECT_EQ(vgm->finish(), "");
}

int run_rolplay(const fs::path& dir, const std::string& arguments) {
  const std::string line = "cd '" + dir.string() + "' && '" + (kBin / "rolplay").string() +
                           "' BUSY.ROL -o a.wav --vgm a.vgm " + arguments + " >/dev/null 2>&1";
  const int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RolplayFiles, AreTheOnesThePlainPathMakesAtEveryRateVolumePlayCountAndTimeLimit) {
  const fs::path dir = fs::temp_directory_path() / ("player_render_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string error;
  ASSERT_TRUE(
      songtext::write_binary_file(dir / "BUSY.ROL", songtext::write_rol(busy_song()), &error))
      << error;
  fs::copy_file(kData / "STANDARD.BNK", dir / "STANDARD.BNK");

  std::vector<Options> table;
  for (const int rate_hz : {8000, 44100, 48000, 49716, 96000}) {
    for (const double volume : {0.0, 0.5, 1.0, 3.0}) table.push_back({rate_hz, volume, 1, {}});
    table.push_back({rate_hz, 1.0, 2, {}});
    table.push_back({rate_hz, 0.5, 2, 5.0});  // the second play is cut short
    table.push_back({rate_hz, 1.0, 2, {}, false});
  }
  for (const Options& o : table) {
    SCOPED_TRACE(o.arguments());
    const int status = run_rolplay(dir, o.arguments());
    EXPECT_EQ(status, o.max_seconds ? 3 : 0);
    reference_render(dir, o, dir / "b.wav", dir / "b.vgm");
    const auto wav = file_bytes(dir / "a.wav");
    EXPECT_GT(wav.size(), 44u + 2u * o.rate_hz * 3);
    EXPECT_TRUE(wav == file_bytes(dir / "b.wav"));
    EXPECT_TRUE(file_bytes(dir / "a.vgm") == file_bytes(dir / "b.vgm"));
  }
  fs::remove_all(dir);
}

}  // namespace
