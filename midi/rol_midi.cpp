// The song and bank read through the music library, and the played tempo (ROL to MIDI is
// rol_midi_export.cpp).
#include "midi/rol_midi.h"

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "driver/driver.h"
#include "music/music.h"
#include "pc/machine.h"

namespace rol_midi {

namespace fs = std::filesystem;

namespace {

// Runs `fn` on a machine whose drive C: is the folder of `path`, with the library's globals
// clean before and after; `fn` gets the file's name there. False when the machine stopped.
template <class Fn>
bool on_machine(const fs::path& path, std::string& error, Fn fn) {
  std::error_code ec;
  // Makes the path absolute, so that a bare file name also has a parent folder to serve as drive
  // C:, and fails when the file does not exist.
  const fs::path real = fs::canonical(path, ec);
  if (ec) {
    error = "not found";
    return false;
  }
  pc::MachineConfig config;
  config.drive_c = real.parent_path();
  config.console_to_stdout = false;
  pc::Machine machine(config);
  const std::string name = real.filename().string();
  const pc::RunResult run = machine.run([&] {
    music::reset_music();
    fn(name);
    // Clears what `fn` loaded, so `fn` must copy out whatever its caller is to keep.
    music::reset_music();
  });
  if (run.how != pc::RunResult::How::returned) {
    error = "the machine stopped reading it: " + run.message;
    return false;
  }
  // `fn` reports its own failures through `error`, so the caller must pass it in empty; an old
  // text would count as a failure.
  return error.empty();
}

std::string name_of(const char raw[9]) {
  char name[9];
  music::A_copy_inst_name(name, raw);
  return name;
}

// The song as the library holds it after A_load_file.
songtext::RolSong take_song() {
  // Copies everything out of the library's globals, so the song outlives their reset at the end of
  // on_machine.
  songtext::RolSong song;
  const music::A_ROL_HEAD& h = music::rolfile.rol_head;
  song.major = h.major;
  song.minor = h.minor;
  song.ticks_per_beat = h.ticks_per_beat;
  song.beats_per_measure = h.beats_per_measure;
  song.axis_y = h.axis_y;
  song.axis_x = h.axis_x;
  song.music_mode = static_cast<unsigned char>(h.music_mode);
  song.basic_tempo = h.basic_tempo;
  // Tempo events are taken from the first record alone, and their count from `change`, not from
  // the record.
  for (int k = 0; k < music::change.tempo_count; ++k) {
    const music::TEMPO_EVENT t = music::A_recs[0].tempo_data[k];
    song.tempos.push_back({t.time, t.tempo});
  }
  for (int v = 0; v < music::kVoices; ++v) {
    const music::EVENT_REC& e = music::A_recs[v];
    songtext::RolVoice& voice = song.voices[static_cast<std::size_t>(v)];
    // The note count also comes from `change`, while the instrument, volume and pitch counts below
    // are in the voice's own record. A note has a length and no start time, so the order of the
    // notes must be kept.
    for (int k = 0; k < music::change.note_count[v]; ++k) {
      const music::NOTE_EVENT n = e.note_data[k];
      voice.notes.push_back({n.note, n.dure});
    }
    voice.end_time = e.end_time;
    for (int k = 0; k < e.instr_count; ++k) {
      const music::TIMBRE_EVENT r = e.instr_data[k];
      songtext::RolInstrEvent i;
      i.time = r.time;
      // The whole field is copied, not just the text up to a terminator, so i.name must be at
      // least as long as inst_name.
      std::copy(std::begin(r.inst_name), std::end(r.inst_name), i.name.begin());
      i.filler = static_cast<std::uint8_t>(r.filler);
      i.timbre_index = r.timbreindex;
      voice.instruments.push_back(i);
    }
    for (int k = 0; k < e.vol_count; ++k) {
      const music::VOLUME_EVENT r = e.vol_data[k];
      voice.volumes.push_back({r.time, r.volume});
    }
    for (int k = 0; k < e.pitch_count; ++k) {
      const music::PITCH_EVENT r = e.pitch_data[k];
      voice.pitches.push_back({r.time, r.pitch});
    }
  }
  return song;
}

}  // namespace

std::optional<songtext::RolSong> read_rol(const fs::path& path, std::string& error) {
  std::optional<songtext::RolSong> song;
  error.clear();
  // The result can be ignored: whenever on_machine returns false, `error` holds a text, and that
  // is tested below.
  on_machine(path, error, [&](const std::string& name) {
    music::A_ROL_FILE_REC& rol = music::rolfile;
    // Cuts a name too long for the field and still ends it with a zero.
    std::snprintf(rol.f_name, sizeof rol.f_name, "%s", name.c_str());
    const int handle = pc::open(rol.f_name, pc::O_RDONLY | pc::O_BINARY);
    if (handle < 0) {
      error = "cannot be opened by the modelled DOS";
      return;
    }
    // The loader gets the open file through this field. The file is closed before the result is
    // tested, so a failed load leaves no handle open.
    rol.ID = static_cast<std::int16_t>(handle);
    const int loaded = music::A_load_file(&rol);
    pc::close(handle);
    if (!loaded) {
      error = "cannot be read as a ROL song: a track is cut short or damaged";
      return;
    }
    song = take_song();
  });
  // Tests `error` and not `song`, since the machine can still stop after the song was taken.
  if (!error.empty()) return std::nullopt;
  return song;
}

std::optional<std::vector<std::string>> read_bank_names(const fs::path& path, std::string& error) {
  std::vector<std::string> names;
  error.clear();
  on_machine(path, error, [&](const std::string& name) {
    music::BANKREC rec{};
    const int opened = music::A_open_bank(name.c_str(), 0, &rec);
    if (opened != 0) {
      error = opened == -1 ? "cannot be opened by the modelled DOS" : "not a bank";
      return;
    }
    // The entries the bank search covers (it stops at 16,384).
    const unsigned covered =
        std::min({unsigned{rec.head.inst_all_num}, unsigned{rec.head.inst_max_num}, 16384u});
    // The smallest of the three counts wins: with 300 entries in one head field and 200 in the
    // other, 200 are read.
    for (unsigned n = 0; n < covered; ++n) {
      music::BANK_ENTRY entry{};
      if (music::A_get_nth_entry(n, &entry, &rec) != 1) {
        error = "not a bank: its name index is cut short";
        // Leaves the loop and not the function, so that the bank is still closed; the names read
        // so far are dropped below.
        break;
      }
      names.push_back(name_of(entry.timbre_name));
    }
    music::A_close_bank(&rec);
  });
  if (!error.empty()) return std::nullopt;
  return names;
}

namespace {

// A value as the player keeps it in 16 bits: truncated, held to -32,768..32,767, 0 for NaN.
int truncate16(double value) {
  // Only NaN differs from itself. It and the two bounds are dealt with before the cast, which is
  // undefined for a value an int cannot hold. Truncation goes towards zero: -3.7 gives -3.
  if (!(value == value)) return 0;
  if (value >= 32767.0) return 32767;
  if (value <= -32768.0) return -32768;
  return static_cast<int>(value);
}

}  // namespace

// Tries the song by letting the player set it up on a machine of its own. Nothing is returned when
// the set-up gives 0, otherwise a text saying what went wrong.
std::optional<std::string> player_problem(const std::vector<std::uint8_t>& rol,
                                          const fs::path& bank) {
  std::error_code ec;
  const fs::path bank_real = fs::canonical(bank, ec);
  if (ec) return "the bank is gone";
  std::string dir_text = (fs::temp_directory_path(ec) / "rolmidi-XXXXXX").string();
  // mkdtemp writes the folder's real name over the X's in place, so dir_text must be a writable
  // string and `dir` is made from it only afterwards.
  if (ec || !mkdtemp(dir_text.data())) return "no temporary folder to try the song in";
  const fs::path dir = dir_text;
  // The folder exists from here on, so a return below has to call this first.
  const auto cleanup = [&] { fs::remove_all(dir, ec); };
  {
    std::ofstream out(dir / "SONG.ROL", std::ios::binary);
    out.write(reinterpret_cast<const char*>(rol.data()), static_cast<std::streamsize>(rol.size()));
    // Flushed so that a full disk shows here and not as a damaged song in the player; the block's
    // end closes the file before the machine opens it.
    if (!out.flush()) {
      cleanup();
      return "the temporary folder cannot hold the song";
    }
  }
  pc::MachineConfig config;
  config.drive_c = dir;
  // The bank is used where it lies, on a drive of its own, so only the song needs a temporary
  // copy.
  config.drive_d = bank_real.parent_path();
  config.console_to_stdout = false;
  pc::Machine machine(config);
  // Put in before the run, so that A_use finds a driver. Only the set-up's result counts, so the
  // sound goes nowhere.
  auto sound = driver::install(machine, {.output = nullptr, .chip_thread = false});
  int setup = 0;
  bool driver = false;
  const std::string bank_name = "D:" + bank_real.filename().string();
  const pc::RunResult run = machine.run([&] {
    music::reset_music();
    driver = music::A_use() != 0;
    if (driver) {
      music::A_rol_name("SONG.ROL");
      music::A_bank_name(bank_name.c_str());
      music::A_play_music();  // the first call sets the song up
      // Copied while the song is still set up, as the reset below cleans the library's globals.
      setup = music::A_result0;
      music::A_play_off();
    }
    music::reset_music();
  });
  sound.reset();
  cleanup();
  // Tested first: a run that stopped early may have left `driver` and `setup` at their start
  // values, which would read as a missing driver.
  if (run.how != pc::RunResult::How::returned) return "the machine stopped: " + run.message;
  if (!driver) return std::string("the machine has no sound driver");
  switch (setup) {
    case 0:
      return std::nullopt;
    case -6:
      return std::string("the player cannot open the bank");
    case -3:
      return std::string("the player cannot load it");
    default:
      return "the player's set-up fails (" + std::to_string(setup) + ")";
  }
}

int played_tempo(double basic_tempo, double multiplier) {
  // The set-up keeps the basic tempo's whole part; the sender truncates the product; the driver
  // takes anything below 1 as 1.
  const int whole = truncate16(basic_tempo);
  // For 120.7 and 1.5 the whole part is 120 and the result 180, where the unrounded product would
  // give 181. For 120 and 0.001 the product truncates to 0 and the result is 1. The result stays
  // within 1 to 32,767.
  return std::max(1, truncate16(multiplier * whole));
}

}  // namespace rol_midi
