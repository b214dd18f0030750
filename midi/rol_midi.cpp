// ROL to MIDI, and the song and bank read through the music library.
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
    music::reset_music();
  });
  if (run.how != pc::RunResult::How::returned) {
    error = "the machine stopped reading it: " + run.message;
    return false;
  }
  return error.empty();
}

std::string name_of(const char raw[9]) {
  char name[9];
  music::A_copy_inst_name(name, raw);
  return name;
}

// The song as the library holds it after A_load_file.
songtext::RolSong take_song() {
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
  for (int k = 0; k < music::change.tempo_count; ++k) {
    const music::TEMPO_EVENT t = music::A_recs[0].tempo_data[k];
    song.tempos.push_back({t.time, t.tempo});
  }
  for (int v = 0; v < music::kVoices; ++v) {
    const music::EVENT_REC& e = music::A_recs[v];
    songtext::RolVoice& voice = song.voices[static_cast<std::size_t>(v)];
    for (int k = 0; k < music::change.note_count[v]; ++k) {
      const music::NOTE_EVENT n = e.note_data[k];
      voice.notes.push_back({n.note, n.dure});
    }
    voice.end_time = e.end_time;
    for (int k = 0; k < e.instr_count; ++k) {
      const music::TIMBRE_EVENT r = e.instr_data[k];
      songtext::RolInstrEvent i;
      i.time = r.time;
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
  on_machine(path, error, [&](const std::string& name) {
    music::A_ROL_FILE_REC& rol = music::rolfile;
    std::snprintf(rol.f_name, sizeof rol.f_name, "%s", name.c_str());
    const int handle = pc::open(rol.f_name, pc::O_RDONLY | pc::O_BINARY);
    if (handle < 0) {
      error = "cannot be opened by the modelled DOS";
      return;
    }
    rol.ID = static_cast<std::int16_t>(handle);
    const int loaded = music::A_load_file(&rol);
    pc::close(handle);
    if (!loaded) {
      error = "cannot be read as a ROL song: a track is cut short or damaged";
      return;
    }
    song = take_song();
  });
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
    for (unsigned n = 0; n < covered; ++n) {
      music::BANK_ENTRY entry{};
      if (music::A_get_nth_entry(n, &entry, &rec) != 1) {
        error = "not a bank: its name index is cut short";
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
  if (!(value == value)) return 0;
  if (value >= 32767.0) return 32767;
  if (value <= -32768.0) return -32768;
  return static_cast<int>(value);
}

}  // namespace

std::optional<std::string> player_problem(const std::vector<std::uint8_t>& rol,
                                          const fs::path& bank) {
  std::error_code ec;
  const fs::path bank_real = fs::canonical(bank, ec);
  if (ec) return "the bank is gone";
  std::string dir_text = (fs::temp_directory_path(ec) / "rolmidi-XXXXXX").string();
  if (ec || !mkdtemp(dir_text.data())) return "no temporary folder to try the song in";
  const fs::path dir = dir_text;
  const auto cleanup = [&] { fs::remove_all(dir, ec); };
  {
    std::ofstream out(dir / "SONG.ROL", std::ios::binary);
    out.write(reinterpret_cast<const char*>(rol.data()), static_cast<std::streamsize>(rol.size()));
    if (!out.flush()) {
      cleanup();
      return "the temporary folder cannot hold the song";
    }
  }
  pc::MachineConfig config;
  config.drive_c = dir;
  config.drive_d = bank_real.parent_path();
  config.console_to_stdout = false;
  pc::Machine machine(config);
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
      setup = music::A_result0;
      music::A_play_off();
    }
    music::reset_music();
  });
  sound.reset();
  cleanup();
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
  return std::max(1, truncate16(multiplier * whole));
}

// ---------------------------------------------------------------------------------------------
// ROL to MIDI.

namespace {

// Events at one tick go out in the order the player takes them: the end of the note before,
// then instruments, volumes, pitches, tempo, and the note that starts.
enum Order { kNameOrder, kNoteEnd, kSetup, kInstrument, kVolume, kPitch, kTempo, kNoteStart };

struct Timed {
  int tick;
  Order order;
  midi::Event event;
};

// A set-tempo event's bytes for `bpm` (1 or more); a tempo slower than a MIDI file holds is
// written at the slowest it holds, and counted.
std::vector<std::uint8_t> tempo_bytes(int bpm, ExportCount& counted) {
  auto us = static_cast<std::uint32_t>(std::lround(60'000'000.0 / bpm));
  if (us > kSlowestMidiTempoUs) {
    us = kSlowestMidiTempoUs;
    counted.slowest_tempo = counted.slow_tempos ? std::min(counted.slowest_tempo, bpm) : bpm;
    ++counted.slow_tempos;
  }
  return {static_cast<std::uint8_t>(us >> 16), static_cast<std::uint8_t>(us >> 8),
          static_cast<std::uint8_t>(us)};
}

int clamp_int(long v, int lo, int hi) {
  return static_cast<int>(std::clamp<long>(v, lo, hi));
}

// A counted track's records as the player takes them: in file order, up to the first negative
// time, each at no earlier time than the one before.
template <class Event>
std::vector<Event> as_taken(const std::vector<Event>& records) {
  std::vector<Event> out;
  int last = 0;
  for (Event e : records) {
    if (e.time < 0) break;
    e.time = std::max(e.time, last);
    last = e.time;
    out.push_back(e);
  }
  return out;
}

midi::Track finish(std::vector<Timed> events, int end_tick) {
  std::stable_sort(events.begin(), events.end(), [](const Timed& a, const Timed& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
  });
  midi::Track track;
  for (Timed& t : events) track.events.push_back(std::move(t.event));
  const std::uint64_t last = track.events.empty() ? 0 : track.events.back().tick;
  track.events.push_back(
      midi::meta_event(std::max<std::uint64_t>(last, static_cast<std::uint64_t>(end_tick)),
                       midi::kMetaEndOfTrack, {}));
  return track;
}

// The volume in effect at `tick`: the last event at or before it, else 1 (the driver's own).
double volume_at(const std::vector<songtext::RolValueEvent>& volumes, int tick) {
  double value = 1.0;
  for (const auto& v : volumes) {
    if (v.time > tick) break;
    value = v.value;
  }
  return value;
}

void add_instruments(std::vector<Timed>& out, const songtext::RolVoice& voice, int channel,
                     bool drum) {
  for (const auto& i : as_taken(voice.instruments)) {
    char raw[9];
    std::copy(i.name.begin(), i.name.end(), raw);
    char name[9];
    music::A_copy_inst_name(name, raw);
    out.push_back(
        {i.time, kInstrument,
         midi::text_event(static_cast<std::uint64_t>(i.time), midi::kMetaInstrumentName, name)});
    // A drum track selects the standard kit; the drum sound is the note.
    const int program = drum ? 0 : instrument_program(name);
    out.push_back({i.time, kInstrument,
                   midi::channel_event(static_cast<std::uint64_t>(i.time), midi::kProgram, channel,
                                       program)});
  }
}

}  // namespace

midi::File to_midi(const songtext::RolSong& song, const std::string& title, ExportCount* count) {
  ExportCount counted;
  midi::File file;
  file.format = 1;
  file.division = std::clamp(song.ticks_per_beat, 1, 32767);
  const bool melodic = song.music_mode != 0;
  const int voices = melodic ? 9 : songtext::kVoices;
  const int melodic_voices = melodic ? 9 : kFirstDrumVoice;

  int end_tick = 0;
  std::vector<midi::Track> voice_tracks;
  for (int v = 0; v < songtext::kVoices; ++v) {
    const songtext::RolVoice& voice = song.voices[static_cast<std::size_t>(v)];
    const bool drum = v >= melodic_voices;
    const int channel = drum ? kDrumChannel : v;
    std::vector<Timed> events;
    int notes = 0;
    long start = 0;
    const auto volumes = as_taken(voice.volumes);
    for (const auto& n : voice.notes) {
      const long end = start + n.duration_ticks;
      if (n.note != 0) {
        if (n.duration_ticks <= 0 || start < 0) {
          ++counted.silent;
        } else if (n.note < 1 || n.note > 127) {
          ++counted.out_of_range;
        } else if (v >= voices) {
          ++counted.unplayed_voices;
        } else {
          const int s = static_cast<int>(start);
          const int e = clamp_int(end, 0, 1 << 30);
          int key = n.note;
          int velocity = 127;
          if (drum) {
            key = drum_note(v, n.note);
            velocity = clamp_int(std::lround(volume_at(volumes, s) * 127), 1, 127);
          }
          events.push_back({s, kNoteStart,
                            midi::channel_event(static_cast<std::uint64_t>(s), midi::kNoteOn,
                                                channel, key, velocity)});
          events.push_back({e, kNoteEnd,
                            midi::channel_event(static_cast<std::uint64_t>(e), midi::kNoteOff,
                                                channel, key, 0)});
          end_tick = std::max(end_tick, e);
          ++notes;
        }
      }
      start = end;
    }
    if (notes == 0) continue;
    counted.notes += notes;
    std::string name = title + " voice " + std::to_string(v);
    if (drum) name += std::string(" ") + drum_voice_name(v);
    events.push_back({0, kNameOrder, midi::text_event(0, midi::kMetaTrackName, name)});
    add_instruments(events, voice, channel, drum);
    if (drum) {
      // The drums' volume is in their velocity; the shared channel stays at full volume.
      events.push_back({0, kSetup, midi::channel_event(0, midi::kControl, channel, 7, 127)});
    } else {
      // The bend range: one semitone (RPN 0), then the null RPN.
      const int rpn[][2] = {{101, 0}, {100, 0}, {6, 1}, {38, 0}, {101, 127}, {100, 127}};
      for (const auto& cc : rpn) {
        events.push_back(
            {0, kSetup, midi::channel_event(0, midi::kControl, channel, cc[0], cc[1])});
      }
      // The driver starts every voice at full volume and no bend.
      if (volumes.empty() || volumes.front().time > 0) {
        events.push_back({0, kVolume, midi::channel_event(0, midi::kControl, channel, 7, 127)});
      }
      for (const auto& e : volumes) {
        const int value = clamp_int(std::lround(e.value * 127), 0, 127);
        events.push_back({e.time, kVolume,
                          midi::channel_event(static_cast<std::uint64_t>(e.time), midi::kControl,
                                              channel, 7, value)});
      }
      for (const auto& e : as_taken(voice.pitches)) {
        const int bend = clamp_int(8192 + std::lround((e.value - 1.0) * 8191), 0, 16383);
        events.push_back({e.time, kPitch,
                          midi::channel_event(static_cast<std::uint64_t>(e.time), midi::kPitchBend,
                                              channel, bend & 0x7F, bend >> 7)});
      }
    }
    voice_tracks.push_back(finish(std::move(events), 0));
    ++counted.tracks;
  }

  // The first track: the time signature and the tempo map.
  std::vector<Timed> tempo;
  tempo.push_back({0, kNameOrder, midi::text_event(0, midi::kMetaTrackName, title)});
  if (song.beats_per_measure >= 1 && song.beats_per_measure <= 255) {
    tempo.push_back(
        {0, kSetup,
         midi::meta_event(0, midi::kMetaTimeSignature,
                          {static_cast<std::uint8_t>(song.beats_per_measure), 2, 24, 8})});
  }
  const auto tempos = as_taken(song.tempos);
  if (tempos.empty() || tempos.front().time > 0) {
    // The set-up starts the driver at the basic tempo.
    tempo.push_back({0, kTempo,
                     midi::meta_event(0, midi::kMetaTempo,
                                      tempo_bytes(played_tempo(song.basic_tempo, 1.0), counted))});
  }
  for (const auto& t : tempos) {
    tempo.push_back(
        {t.time, kTempo,
         midi::meta_event(static_cast<std::uint64_t>(t.time), midi::kMetaTempo,
                          tempo_bytes(played_tempo(song.basic_tempo, t.value), counted))});
  }
  file.tracks.push_back(finish(std::move(tempo), end_tick));
  for (auto& t : voice_tracks) {
    t.events.back().tick = std::max<std::uint64_t>(t.events.back().tick, end_tick);
    file.tracks.push_back(std::move(t));
  }
  if (count) *count = counted;
  return file;
}

}  // namespace rol_midi
