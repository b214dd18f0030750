// ROL to MIDI: a track per voice that has notes, after a first track of the tempo map.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "midi/rol_midi.h"
#include "music/music.h"

namespace rol_midi {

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

// Where a voice's events go: its channel, and whether it is a drum and played at all.
struct VoicePlace {
  int voice = 0;
  int channel = 0;
  bool drum = false;
  bool played = true;  // melodic mode plays voices 0 to 8 only
};

// The voice's notes as note-ons and note-offs; a note of no length, outside 1-127 or in a voice
// melodic mode does not play is left out and counted. The number written; `end_tick` grows to
// the last note-off.
int add_notes(std::vector<Timed>& out, const songtext::RolVoice& voice, const VoicePlace& at,
              const std::vector<songtext::RolValueEvent>& volumes, ExportCount& counted,
              int& end_tick) {
  int notes = 0;
  long start = 0;
  for (const auto& n : voice.notes) {
    const long end = start + n.duration_ticks;
    if (n.note != 0) {
      if (n.duration_ticks <= 0 || start < 0) {
        ++counted.silent;
      } else if (n.note < 1 || n.note > 127) {
        ++counted.out_of_range;
      } else if (!at.played) {
        ++counted.unplayed_voices;
      } else {
        const int s = static_cast<int>(start);
        const int e = clamp_int(end, 0, 1 << 30);
        int key = n.note;
        int velocity = 127;
        if (at.drum) {
          key = drum_note(at.voice, n.note);
          velocity = clamp_int(std::lround(volume_at(volumes, s) * 127), 1, 127);
        }
        out.push_back({s, kNoteStart,
                       midi::channel_event(static_cast<std::uint64_t>(s), midi::kNoteOn, at.channel,
                                           key, velocity)});
        out.push_back({e, kNoteEnd,
                       midi::channel_event(static_cast<std::uint64_t>(e), midi::kNoteOff,
                                           at.channel, key, 0)});
        end_tick = std::max(end_tick, e);
        ++notes;
      }
    }
    start = end;
  }
  return notes;
}

// A melodic voice's channel set up as the driver starts a voice (bend range one semitone, full
// volume, no bend), then its volumes and pitches.
void add_controls(std::vector<Timed>& out, const songtext::RolVoice& voice, int channel,
                  const std::vector<songtext::RolValueEvent>& volumes) {
  // The bend range: one semitone (RPN 0), then the null RPN.
  const int rpn[][2] = {{101, 0}, {100, 0}, {6, 1}, {38, 0}, {101, 127}, {100, 127}};
  for (const auto& cc : rpn) {
    out.push_back({0, kSetup, midi::channel_event(0, midi::kControl, channel, cc[0], cc[1])});
  }
  // The driver starts every voice at full volume and no bend.
  if (volumes.empty() || volumes.front().time > 0) {
    out.push_back({0, kVolume, midi::channel_event(0, midi::kControl, channel, 7, 127)});
  }
  for (const auto& e : volumes) {
    const int value = clamp_int(std::lround(e.value * 127), 0, 127);
    out.push_back({e.time, kVolume,
                   midi::channel_event(static_cast<std::uint64_t>(e.time), midi::kControl, channel,
                                       7, value)});
  }
  for (const auto& e : as_taken(voice.pitches)) {
    const int bend = clamp_int(8192 + std::lround((e.value - 1.0) * 8191), 0, 16383);
    out.push_back({e.time, kPitch,
                   midi::channel_event(static_cast<std::uint64_t>(e.time), midi::kPitchBend,
                                       channel, bend & 0x7F, bend >> 7)});
  }
}

// The voice's track, or nothing when it writes no note.
std::optional<midi::Track> voice_track(const songtext::RolVoice& voice, const VoicePlace& at,
                                       const std::string& title, ExportCount& counted,
                                       int& end_tick) {
  std::vector<Timed> events;
  const auto volumes = as_taken(voice.volumes);
  const int notes = add_notes(events, voice, at, volumes, counted, end_tick);
  if (notes == 0) return std::nullopt;
  counted.notes += notes;
  std::string name = title + " voice " + std::to_string(at.voice);
  if (at.drum) name += std::string(" ") + drum_voice_name(at.voice);
  events.push_back({0, kNameOrder, midi::text_event(0, midi::kMetaTrackName, name)});
  add_instruments(events, voice, at.channel, at.drum);
  if (at.drum) {
    // The drums' volume is in their velocity; the shared channel stays at full volume.
    events.push_back({0, kSetup, midi::channel_event(0, midi::kControl, at.channel, 7, 127)});
  } else {
    add_controls(events, voice, at.channel, volumes);
  }
  return finish(std::move(events), 0);
}

// The first track: the time signature and the tempo map, up to `end_tick`.
midi::Track tempo_track(const songtext::RolSong& song, const std::string& title, int end_tick,
                        ExportCount& counted) {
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
  return finish(std::move(tempo), end_tick);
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
    const bool drum = v >= melodic_voices;
    const VoicePlace at{v, drum ? kDrumChannel : v, drum, v < voices};
    auto track =
        voice_track(song.voices[static_cast<std::size_t>(v)], at, title, counted, end_tick);
    if (!track) continue;
    voice_tracks.push_back(std::move(*track));
    ++counted.tracks;
  }
  file.tracks.push_back(tempo_track(song, title, end_tick, counted));
  for (auto& t : voice_tracks) {
    t.events.back().tick = std::max<std::uint64_t>(t.events.back().tick, end_tick);
    file.tracks.push_back(std::move(t));
  }
  if (count) *count = counted;
  return file;
}

}  // namespace rol_midi
