// The render paths the player benchmarks compare, and the songs they play.
//
// - The player path: rolplay's program on the modelled PC (host::player::play), the sound
//   driver, the chip and a WAV writer (and, on request, a VGM writer), as rolplay -o runs it.
// - The chip alone: a register log played through fm::Renderer a block at a time and written as
//   16-bit samples at the chip's own rate, as fmrender --rate 49716 does.
//
// The songs: the build's title song with STANDARD.BNK, and a dense percussive song of 11 voices
// generated as the music benchmark generates its songs (short notes in every voice, tempo,
// volume, pitch and instrument changes), written to a temporary folder beside a copy of the
// bank. With PLAYER_BENCH_SONG_DIR set, the dense song and the bank go to that folder and stay,
// so that the tools can be timed on them as whole processes.
#pragma once

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "fm/vgm.h"
#include "host/audio/fanout.h"
#include "host/audio/vgm_writer.h"
#include "host/audio/wav_writer.h"
#include "host/player/player.h"
#include "notation/songtext.h"
#include "pc/machine.h"
#include "shell/files.h"
#include "shell/output_file.h"
#include "vgm_render/fmrender_input.h"

namespace bench_support {

namespace fs = std::filesystem;

struct Song {
  fs::path dir;      // drive C:
  std::string name;  // the song and the bank in it
  std::string bank;
};

inline Song title_song() {
  return {WALKDEMO_DATA_DIR, "TITLE.ROL", "STANDARD.BNK"};
}

// The dense song's notation: voices 0-5 melodic, 6-10 the five drums, a note every two ticks
// in each voice on average and every other change spread over the notes' 1200 ticks (about a
// minute and a quarter).
inline songtext::RolSong dense_rol() {
  constexpr int kNotes = 600;
  constexpr int kTicks = 2 * kNotes;
  constexpr std::array<const char*, 6> kMelodic = {"piano1", "elpiano1", "strings1",
                                                   "bass1",  "organ1",   "harp1"};
  constexpr std::array<const char*, 5> kDrums = {"bdrum1", "snare1", "tom1", "cymbal1", "hihat1"};
  constexpr std::array<const char*, 5> kOtherDrums = {"bdrum2", "snare2", "tom2", "cymbal2",
                                                      "hihat2"};
  songtext::RolSong song;
  song.ticks_per_beat = 8;
  song.music_mode = 0;  // percussive
  for (int t = 0; t < 50; ++t) song.tempos.push_back({t * kTicks / 50, 1.0 + t % 3 * 0.25});
  for (int v = 0; v < songtext::kVoices; ++v) {
    auto& voice = song.voices[static_cast<std::size_t>(v)];
    for (int n = 0; n < kNotes; ++n) {
      voice.notes.push_back({n % 8 == 7 ? 0 : 48 + (n * 7 + v) % 36, 1 + (n + v) % 3});
    }
    for (int k = 0; k < 100; ++k) {
      voice.volumes.push_back({k * kTicks / 100, 0.5 + k % 5 * 0.1});
      voice.pitches.push_back({k * kTicks / 100 + 3, 1.0 + (k % 3 - 1) * 0.02});
    }
    for (int k = 0; k < 20; ++k) {
      songtext::RolInstrEvent e;
      e.time = k * kTicks / 20;
      const char* name = v < 6 ? kMelodic[static_cast<std::size_t>((v + k) % 6)]
                               : (k % 2 ? kOtherDrums : kDrums)[static_cast<std::size_t>(v - 6)];
      std::snprintf(e.name.data(), e.name.size(), "%s", name);
      voice.instruments.push_back(e);
    }
  }
  return song;
}

// Writes the dense song and a copy of the bank; the folder is removed by the caller's
// SongFolder unless it was named by PLAYER_BENCH_SONG_DIR.
class SongFolder {
 public:
  SongFolder() {
    const char* kept = std::getenv("PLAYER_BENCH_SONG_DIR");
    keep_ = kept != nullptr && *kept != '\0';
    dir_ =
        keep_ ? fs::path(kept)
              : fs::temp_directory_path() / ("walkdemo_bench_player_" + std::to_string(::getpid()));
    std::error_code ec;
    fs::create_directories(dir_, ec);
    fs::copy_file(fs::path(WALKDEMO_DATA_DIR) / "STANDARD.BNK", dir_ / "STANDARD.BNK",
                  fs::copy_options::overwrite_existing, ec);
    ok_ = !ec && songtext::write_binary_file(dir_ / "DENSE.ROL", songtext::write_rol(dense_rol()),
                                             &error_);
    if (ec) error_ = dir_.string() + ": " + ec.message();
  }
  ~SongFolder() {
    std::error_code ec;
    if (!keep_) fs::remove_all(dir_, ec);
  }
  SongFolder(const SongFolder&) = delete;
  SongFolder& operator=(const SongFolder&) = delete;

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  Song dense() const { return {dir_, "DENSE.ROL", "STANDARD.BNK"}; }
  fs::path file(const std::string& name) const { return dir_ / name; }

 private:
  fs::path dir_;
  bool keep_ = false;
  bool ok_ = false;
  std::string error_;
};

struct PlayerRun {
  std::string error;  // empty when the song played through and the files were completed
  int plays = 0;
};

// The player path to a WAV at `rate_hz` (and a VGM log when `vgm` is not empty), as rolplay -o
// runs it: power-on to the pump call that reports the end of the play, --max-seconds 3600.
inline PlayerRun play_to_files(const Song& song, const fs::path& wav_path, int rate_hz,
                               host::audio::WavWriter::Pipeline pipeline,
                               const fs::path& vgm_path = {}, bool chip_thread = true) {
  PlayerRun result;
  pc::MachineConfig config;
  config.drive_c = song.dir;
  config.interactive = false;
  config.console_to_stdout = false;
  pc::Machine machine(config);
  auto wav = host::audio::WavWriter::create(wav_path, rate_hz, 1.0, result.error, pipeline);
  if (!wav) return result;
  std::unique_ptr<host::audio::VgmWriter> vgm;
  if (!vgm_path.empty()) {
    vgm = host::audio::VgmWriter::create(vgm_path, result.error);
    if (!vgm) return result;
  }
  host::audio::Fanout fanout;
  fanout.add(wav.get());
  fanout.add(vgm.get());
  auto sound = driver::install(machine, {.output = &fanout, .chip_thread = chip_thread});
  machine.set_time_limit(3600'000'000'000, 3, "--max-seconds");
  host::player::Plan plan;
  plan.song = song.name;
  plan.bank = song.bank;
  plan.to_device = false;
  host::player::Outcome outcome;
  host::player::Progress progress(machine, false, 1);
  const pc::RunResult run = machine.run([&] { host::player::play(plan, progress, outcome); });
  sound->flush();
  result.plays = outcome.plays;
  if (run.how != pc::RunResult::How::returned || outcome.setup != 0 || outcome.plays != 1) {
    result.error = song.name + ": did not play through (build music_data)";
    return result;
  }
  result.error = wav->finish();
  if (vgm && result.error.empty()) result.error = vgm->finish();
  return result;
}

// A register log as fmrender reads it.
inline std::optional<fm::VgmLog> read_log(const fs::path& path, std::string& error) {
  const auto bytes = shell::read_input(path, fmrender::kMaxFileBytes, error);
  if (!bytes) return std::nullopt;
  return fmrender::read_log(*bytes, error);
}

// The chip alone: the log rendered a block at a time and written as 16-bit little-endian samples
// behind a WAV header's room, as fmrender writes at the chip's rate. Returns the samples made.
inline std::uint64_t chip_to_file(const fm::VgmLog& log, const fs::path& path, std::string& error) {
  constexpr std::size_t kBlockSamples = fmrender::kBlockSamples;
  auto out = shell::OutputFile::open(path, error);
  if (!out) return 0;
  const std::array<unsigned char, 44> header{};
  if (!out->write(header.data(), header.size(), error)) return 0;
  fm::Renderer renderer(log);
  std::vector<std::int16_t> block(kBlockSamples);
  std::vector<unsigned char> bytes(kBlockSamples * 2);
  std::uint64_t made = 0;
  for (;;) {
    const std::size_t n = renderer.render(block);
    if (n == 0) break;
    for (std::size_t i = 0; i < n; ++i) {
      const auto v = static_cast<std::uint16_t>(block[i]);
      bytes[2 * i] = static_cast<unsigned char>(v);
      bytes[2 * i + 1] = static_cast<unsigned char>(v >> 8);
    }
    if (!out->write(bytes.data(), n * 2, error)) return 0;
    made += n;
  }
  return out->commit(error) ? made : 0;
}

}  // namespace bench_support
