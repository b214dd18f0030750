// rolmidi's run: a ROL song to a Standard MIDI file, or a MIDI file to a ROL song; the
// direction follows the input's content, and an output named as the other format is refused
// (docs/formats.md, "rolmidi"). The main parses the command line into Settings.
#pragma once

#include <string>

#include "midi/rol_midi.h"

namespace rolmidi {

struct Settings {
  std::string input;
  std::string output;
  std::string bank;  // MIDI input: the bank named on the command line, or empty
  rol_midi::ImportOptions options;
  bool import_options = false;  // whether --bank, --ticks-per-beat, --melodic or --percussive
};

// Converts `s.input` to `s.output`, with the summary on standard output (on standard error when
// the converted file goes there) and each problem as one line on standard error; the program's
// exit status.
int run(const Settings& s);

}  // namespace rolmidi
