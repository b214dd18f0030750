// MIDI to ROL, its first step: a MIDI file's notes, controllers, tempos and instrument names
// gathered in the order they sound, per channel. Shared by the files of the import only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "midi/midi.h"

namespace rol_midi {

inline constexpr int kChannels = 16;

struct Note {
  int track = 0;
  int channel = 0;
  int key = 0;
  std::uint64_t on = 0, off = 0;
  int velocity = 0;
  std::size_t order = 0;  // the note-on's place in the file's merged order
  int name = -1;          // the track's instrument name (in Gathered::names), when it names this
                          // channel; an index, so that one long name is not held once a note
  int program = 0;
  std::uint64_t instrument_tick = 0;  // when the channel's instrument was last set
};

struct Change {  // a channel value from a tick on
  std::uint64_t tick;
  double value;
};

struct Gathered {
  std::vector<Note> notes;
  std::vector<std::string> names;         // the instrument-name meta events the notes refer to
  std::vector<Change> volume[kChannels];  // channel volume x expression, 0-1
  std::vector<Change> pitch[kChannels];   // ROL pitch, 0-2 (1 no bend)
  int clamped_bends = 0;
  std::vector<std::pair<std::uint64_t, int>> tempos;  // tick, whole beats per minute
  int beats_per_measure = 4;
  bool drums = false;  // channel 10 has notes
};

// Gathers `file` into `g`; what is wrong with the file (a track and tick with a damaged or
// absurd tempo), or nothing. A note still sounding at the end of its track ends there.
std::optional<std::string> gather(const midi::File& file, Gathered& g);

}  // namespace rol_midi
