// rolinfo's report: what a ROL song holds, read through the music library on a modelled PC of
// its own (header, per-voice tracks, the instruments it names and whether a bank holds them,
// the song's length as the player computes it, every event in the order the player takes
// them), and the report as text, as JSON (docs/formats.md) or as the list of events.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "music/music.h"
#include "song_tools/music_files.h"

namespace rolinfo {

struct VoiceInfo {
  int end_time = 0, notes = 0, instruments = 0, volumes = 0, pitches = 0;
};

struct Instrument {
  std::string name;
  std::vector<int> voices;
  bool in_bank = false;
};

struct Event {
  int tick = 0;
  int voice = 0;
  int code = 0;
  std::string name;  // instr
  double value = 0;  // volume, pitch, tempo
  int note = 0, duration = 0;
};

// The song's length as the player's A_end_time gives it (in seconds without the wrap of its
// 16-bit products); none for a song without a time base.
struct Length {
  bool known = false;
  long seconds = 0;           // host::player::song_seconds: A_end_time's, without its wrap
  int ticks = 0;              // A_endtick
  int beats = 0;              // A_endbeat
  int beats_per_measure = 0;  // A_BPM
};

struct SongInfo {
  music::A_ROL_HEAD head{};
  int tempo_count = 0;
  Length length;
  VoiceInfo voices[music::kVoices];
  std::vector<Instrument> instruments;
  std::vector<Event> events;
};

// The song and the bank as the user named them, and the files they stand for.
struct Inputs {
  std::string song;
  music_files::Input song_file;
  std::optional<std::string> bank;  // none: the instruments are told without a bank
  std::optional<music_files::Input> bank_file;
};

// What the report cannot be made of: the file as the user named it, and what is wrong.
struct Problem {
  std::string file;
  std::string what;
};

// Reads the song (with its events when `events`) and asks the bank for its instruments, on a
// machine whose drive C: is the song's folder and D: the bank's when it lies elsewhere.
// Nothing, with `problem` set, when a file cannot be read or the machine stops.
std::optional<SongInfo> collect(const Inputs& in, bool events, Problem& problem);

enum class Format { text, json, events };

// The report: text (its columns without trailing spaces), JSON with the events when `events`,
// or an event a line.
std::string report_text(const Inputs& in, const SongInfo& info, Format format, bool events);

}  // namespace rolinfo
