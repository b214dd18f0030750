// rolmidi: a ROL song to a Standard MIDI file, or a MIDI file to a ROL song; the direction
// follows the input's content (docs/formats.md, "rolmidi"). The run is midi/rolmidi_run.h.
#include <CLI/CLI.hpp>
#include <string>

#include "midi/rolmidi_run.h"
#include "shell/options.h"
#include "shell/status.h"

// Only gathers the settings; the conversion is done by rolmidi::run. The handler after the body
// turns an exception from any step into an exit status.
int main(int argc, char** argv) try {
  CLI::App app{"Converts a ROL song to a Standard MIDI file, or a MIDI file to a ROL song.",
               "rolmidi"};
  rolmidi::Settings s;
  int ticks_per_beat = 0;
  bool melodic = false;
  bool percussive = false;
  app.add_option("INPUT", s.input, "a ROL song or a Standard MIDI file (told by its content)")
      ->required();
  app.add_option("-o,--output", s.output, "the MIDI file or ROL song to write")->required();
  app.add_option("--bank", s.bank,
                 "MIDI input: the BNK bank whose instruments the song takes (else one named as the "
                 "MIDI file or STANDARD.BNK beside it, then the installed one)");
  // Because 0 is outside the accepted range, a ticks_per_beat of 0 after parsing can only mean
  // that the option was not given.
  app.add_option("--ticks-per-beat", ticks_per_beat,
                 "MIDI input: the ROL grid (else the finest of 48 32 24 16 12 8 4 the song fits)")
      ->check(shell::range(1, 960));
  auto* m = app.add_flag("--melodic", melodic, "MIDI input: nine melodic voices, no drums");
  auto* p = app.add_flag("--percussive", percussive,
                         "MIDI input: six melodic voices and five drums (the default when "
                         "channel 10 has notes)");
  m->excludes(p);
  app.footer(
      "The direction follows INPUT's content; a file that is neither a MIDI file nor a ROL "
      "song is refused.\n"
      "The output may not name an input (the bank too) nor be named as INPUT's own format:\n"
      "  .rol for the MIDI file of a ROL song; .mid .midi .smf .kar for the song of a MIDI "
      "file.\n"
      "Tempos are written as the player plays them (1 to 32767 beats a minute); one slower than "
      "a\n  MIDI file holds (3.58) is written at that, and said. A song is written only when "
      "the\n  player sets it up with its bank on the modelled PC.\n"
      "Exit status: 0 done, 1 bad command line, 2 an input or output that cannot be used,\n"
      "  128+N a signal N.");
  if (const auto status = shell::parse(app, argc, argv)) return *status;

  if (ticks_per_beat) s.options.ticks_per_beat = ticks_per_beat;
  // Left unset when neither flag is given, which keeps "not chosen" apart from "percussive". The
  // flags exclude each other, so the value of melodic alone tells which was used.
  if (melodic || percussive) s.options.melodic = melodic;
  // True when at least one option meant for MIDI input was given, so the run can tell this without
  // looking at each one. It must be worked out after parsing.
  s.import_options = !s.bank.empty() || ticks_per_beat || melodic || percussive;
  return rolmidi::run(s);
} catch (...) {
  return shell::unexpected_failure("rolmidi");
}
