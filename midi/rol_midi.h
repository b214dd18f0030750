// ROL songs to Standard MIDI files and back (rolmidi). A ROL song is read through the music
// library on a modelled PC and written with songtext::write_rol; the MIDI side is midi/midi.h.
//
// ROL to MIDI: a type 1 file of the song's ticks per beat; a first track with the time
// signature and every tempo as the player plays it (whole beats per minute); a track per voice
// that plays notes: melodic voices on channels 1-9 in order, with the bend range set to one
// semitone, volumes as channel volume (CC 7) and pitch as pitch bend; the drum voices each in a
// track of their own on channel 10, their volume in each note's velocity. Each instrument event
// is a program change (instrument_program()) and an instrument-name meta event.
//
// MIDI to ROL: times quantised to the ROL grid, each note given a voice (docs/formats.md,
// "rolmidi"), volumes from channel volume, expression and velocity, pitch from pitch bend and the
// channel's bend range, instruments from the instrument-name meta event, the program's family or
// a default, all from the bank's names.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "midi/midi.h"
#include "notation/songtext.h"

namespace rol_midi {

// The limits of a ROL song as the library reads it: times below tick 32,768, note tracks below
// 32,768 bytes (8,191 notes and rests), other tracks below 65,536 bytes.
inline constexpr int kMaxTick = 32767;
inline constexpr int kMaxNotes = 8191;
inline constexpr int kMaxValueEvents = 65535 / 6;
inline constexpr int kMaxInstrEvents = 65535 / 14;
// The song's records together, so that it loads into the modelled PC's far heap (588,000 bytes
// less the resident driver) beside the loader's note blocks and the timbre cache.
inline constexpr long kMaxSongBytes = 480'000;

// The grids tried when no ticks per beat are given, finest first.
inline constexpr int kGrids[] = {48, 32, 24, 16, 12, 8, 4};

// The drum voices of percussive mode, 6 to 10, and their General MIDI notes (the tom's is
// chosen by pitch).
inline constexpr int kFirstDrumVoice = 6;
inline constexpr int kDrumChannel = 9;  // channel 10, counted from 0
inline constexpr int kGmToms[] = {41, 43, 45, 47, 48, 50};

// Reading through the library. Each gives nothing and sets `error` to what is wrong.
std::optional<songtext::RolSong> read_rol(const std::filesystem::path& path, std::string& error);
// The names of a bank's index, in index order.
std::optional<std::vector<std::string>> read_bank_names(const std::filesystem::path& path,
                                                        std::string& error);

// ---------------------------------------------------------------------------------------------
// Tables (rol_midi_tables.cpp).

// The General MIDI program (0-127) for an instrument name, by the longest family stem the name
// starts with ("piano", "elguit", "trumpet", "bassoon", ...); 0 (piano) when none fits.
int instrument_program(const std::string& name);
// The family (0-15: piano, chromatic percussion, organ, guitar, bass, strings, ensemble, brass,
// reed, pipe, synth lead, synth pad, synth effects, ethnic, percussive, sound effects).
const char* family_name(int program);
// The General MIDI drum note of a drum voice (6-10) playing `pitch`.
int drum_note(int voice, int pitch);
// The drum voice (6-10) a General MIDI drum note feeds, and the ROL pitch it plays there;
// nothing for a note outside the drum families.
struct DrumTarget {
  int voice;
  int pitch;
};
std::optional<DrumTarget> drum_target(int note);
// "bass drum", "snare drum", "tom-tom", "cymbal", "hi-hat".
const char* drum_voice_name(int voice);

// How a bank instrument was chosen, for the summary.
struct Chosen {
  std::string name;  // as it goes into the song
  std::string why;   // "instrument name", "program 57 (brass)", "default", ...
};
// Whether the bank holds `name`, letters compared as the bank search compares them.
bool bank_has(const std::vector<std::string>& bank, const std::string& name);
// The bank instrument for a melodic note: the meta name when the bank has it (the name as given
// is kept), else the bank's instrument of the program's family, else the default (piano1 when
// the bank has it, else its first melodic instrument).
Chosen choose_melodic(const std::vector<std::string>& bank, const std::string& meta_name,
                      int program);
// The bank instrument for a drum voice: the meta name when the bank has it and it names that
// drum, else the bank's first instrument named as that drum, else the default.
Chosen choose_drum(const std::vector<std::string>& bank, const std::string& meta_name, int voice);

// ---------------------------------------------------------------------------------------------
// ROL to MIDI.

struct ExportCount {
  int tracks = 0;           // voice tracks
  int notes = 0;            // notes written
  int silent = 0;           // notes of duration 0 or below, which the driver does not sound
  int out_of_range = 0;     // notes outside 1-127
  int unplayed_voices = 0;  // voices 9 and 10 of a melodic song that hold notes
  int slow_tempos = 0;      // tempos the player plays slower than a MIDI file holds
  int slowest_tempo = 0;    // the slowest of them, in beats a minute
};

// `title` names the tracks (the song file's name without its extension).
midi::File to_midi(const songtext::RolSong& song, const std::string& title,
                   ExportCount* count = nullptr);

// The tempo the player sends the driver for a tempo event: the multiplier times the basic
// tempo's whole part, each held to 16 bits as the player holds them (never wrapped), truncated,
// at least 1: 1 to 32,767 beats a minute.
int played_tempo(double basic_tempo, double multiplier);

// The slowest tempo a MIDI file holds, in microseconds a quarter note (3.58 beats a minute).
inline constexpr std::uint32_t kSlowestMidiTempoUs = 0xFFFFFF;

// ---------------------------------------------------------------------------------------------
// MIDI to ROL.

struct ImportOptions {
  std::optional<int> ticks_per_beat;  // else the finest of kGrids the song fits
  std::optional<bool> melodic;        // else percussive when channel 10 has notes
};

struct ImportReport {
  int ticks_per_beat = 0;
  bool melodic = false;
  int basic_tempo = 0;
  int notes = 0;   // notes in the file
  int placed = 0;  // notes in the song
  // Notes not placed or shortened, by reason ("no free voice", "past tick 32767", ...).
  std::map<std::string, int> dropped;
  std::map<std::string, int> shortened;
  std::map<std::string, int> events_cut;            // volume, pitch, instrument, tempo events cut
  std::vector<std::pair<int, Chosen>> instruments;  // each voice's instruments, in time order
};

struct Imported {
  std::optional<songtext::RolSong> song;
  ImportReport report;
  std::string error;  // when there is no song: what is wrong with the file
};

Imported from_midi(const midi::File& file, const std::vector<std::string>& bank,
                   const ImportOptions& options);

// What keeps the player from setting up the song `rol` (a ROL file's bytes) with `bank` on a
// modelled PC with the resident sound driver, as rolplay does, or nothing when it sets it up.
std::optional<std::string> player_problem(const std::vector<std::uint8_t>& rol,
                                          const std::filesystem::path& bank);

// The summary rolmidi prints: ticks per beat, mode, tempo, notes placed, notes dropped or cut
// and why, the instruments chosen.
std::string summary(const ImportReport& report);

}  // namespace rol_midi
