/*
 * Converts one song file in the direction its content decides: a ROL song becomes a MIDI file, a
 * MIDI file a ROL song. run() tells the two apart and hands over to rol_to_midi or midi_to_rol,
 * which convert in memory, write through write_output and then report. Problems are printed to
 * standard error and come back as an exit status, while the closing summary goes to standard
 * output unless the converted file is written there. Refusals come before the write, so a refused
 * run does not touch the output.
 */
#include "midi/rolmidi_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "midi/midi.h"
#include "shell/files.h"
#include "shell/output_file.h"
#include "shell/status.h"
#include "shell/stop_signals.h"
#include "song_tools/music_files.h"

namespace rolmidi {
namespace {

namespace fs = std::filesystem;

// Returns the status it is given, so a caller can print and leave in one statement; callers pass
// kBadUse where the command line is at fault. `what` is printed as given, which is why
// direction_problem escapes the name it puts there.
int fail(const std::string& file, const std::string& what, int status = shell::kUnusable) {
  std::fprintf(stderr, "rolmidi: %s: %s\n", shell::escaped(file).c_str(), what.c_str());
  return status;
}

enum class Format { rol, midi, other };

// The format a file's extension names: .rol a ROL song; .mid, .midi, .smf and .kar a MIDI file.
Format named_format(const fs::path& path) {
  // Lower-cased first, so SONG.MID counts as .mid; the extension keeps its dot.
  const std::string ext = music_files::lower(path.extension().string());
  if (ext == ".rol") return Format::rol;
  if (ext == ".mid" || ext == ".midi" || ext == ".smf" || ext == ".kar") return Format::midi;
  return Format::other;
}

// Refuses an output whose extension names the other format than the one written (status 1).
std::optional<int> direction_problem(const std::string& input, const std::string& output,
                                     Format written) {
  const Format named = named_format(output);
  // An extension of neither format claims nothing and passes. With a.mid as input and b.mid as
  // output, `written` is rol and `named` is midi, so the run is refused with the advice to name
  // the output .rol.
  if (named == Format::other || named == written) return std::nullopt;
  const bool to_midi = written == Format::midi;
  return fail(output,
              std::string("named as a ") + (to_midi ? "ROL song" : "MIDI file") + ", but the " +
                  (to_midi ? "ROL song " : "MIDI file ") + shell::escaped(input) + " becomes a " +
                  (to_midi ? "MIDI file" : "ROL song") + " (name the output ." +
                  (to_midi ? "mid" : "rol") + ")",
              shell::kBadUse);
}

// Refuses an output that names an input of the run (status 1).
std::optional<int> overwrites_input(const std::string& output, const fs::path& input,
                                    const char* what) {
  if (!shell::same_target(output, input)) return std::nullopt;
  return fail(output, std::string("is ") + what + "; name another output", shell::kBadUse);
}

// Where the summary goes: standard output, unless the converted file goes there.
std::FILE* report_stream(const std::string& output) {
  return shell::is_standard_output(output) ? stderr : stdout;
}

// Writes the file; a first stop signal lets it be completed, a second removes its temporary.
int write_output(const std::string& output, const std::vector<std::uint8_t>& bytes) {
  // Must come before the write, so that a signal arriving during it is noted for the test below.
  shell::catch_stop_signals();
  std::string error;
  const bool written = shell::write_whole_file(output, bytes, error);
  // Tested before `written`: a stop signal decides the status even when the file was completed,
  // and no write error is printed then. The callers leave on a status other than kDone, so the
  // summary is skipped too.
  if (const int signo = shell::stop_signal()) return shell::signal_status(signo);
  if (!written) {
    std::fprintf(stderr, "rolmidi: %s\n", shell::escaped(error).c_str());
    return shell::kUnusable;
  }
  return shell::kDone;
}

int rol_to_midi(const std::string& input, const std::string& output,
                const songtext::RolSong& song) {
  if (const auto status = direction_problem(input, output, Format::midi)) return *status;
  rol_midi::ExportCount count;
  const midi::File file = rol_midi::to_midi(song, fs::path(input).stem().string(), &count);
  std::FILE* report = report_stream(output);
  const int status = write_output(output, midi::write(file));
  if (status != shell::kDone) return status;
  // A MIDI tempo is a 24-bit count of microseconds a beat, at most 16,777,215, and 60,000,000 /
  // 16,777,215 is about 3.58 beats a minute. The warning goes to standard error wherever the
  // report goes.
  if (count.slow_tempos) {
    std::fprintf(stderr,
                 "rolmidi: %s: %d tempo%s slower than a MIDI file holds (the slowest %d beat%s a "
                 "minute), written at the slowest it holds, 3.58 beats a minute\n",
                 shell::escaped(input).c_str(), count.slow_tempos,
                 count.slow_tempos == 1 ? " plays" : "s play", count.slowest_tempo,
                 count.slowest_tempo == 1 ? "" : "s");
  }
  std::fprintf(report, "%d notes in %d voice tracks, %d ticks a beat\n", count.notes, count.tracks,
               file.division);
  if (count.silent) std::fprintf(report, "notes left out: %d of no length\n", count.silent);
  if (count.out_of_range) {
    std::fprintf(report, "notes left out: %d outside 1-127\n", count.out_of_range);
  }
  if (count.unplayed_voices) {
    std::fprintf(report,
                 "notes left out: %d in voices 9 and 10, which melodic mode does not play\n",
                 count.unplayed_voices);
  }
  return shell::kDone;
}

int midi_to_rol(const std::string& input, const std::vector<unsigned char>& bytes,
                const std::string& output, const Settings& s) {
  std::string error;
  const midi::Read read = midi::read(bytes.data(), bytes.size());
  if (!read.file) return fail(input, read.error);

  fs::path bank = s.bank;
  // A bank named by the user is checked and used or refused, with no other tried in its place;
  // without one, choose_bank looks for it, starting from the input's path.
  if (!s.bank.empty()) {
    if (const auto problem = music_files::bank_problem(bank)) return fail(s.bank, *problem);
  } else {
    std::vector<music_files::Skipped> skipped;
    const auto chosen = music_files::choose_bank(input, skipped);
    if (!chosen) {
      std::string line = "rolmidi: no bank to choose instruments from:";
      // The reasons follow the colon on one line, the first after a space and the rest after "; ".
      for (std::size_t i = 0; i < skipped.size(); ++i) line += (i ? "; " : " ") + skipped[i].text;
      std::fprintf(stderr, "%s (name one with --bank BANK)\n", line.c_str());
      return shell::kUnusable;
    }
    if (!chosen->note.empty()) {
      std::fprintf(stderr, "rolmidi: no bank beside the MIDI file; choosing instruments from %s\n",
                   chosen->fallback.c_str());
    }
    bank = chosen->shown;
  }
  // Waits until the bank is settled, so that a bank found by choose_bank is protected from being
  // overwritten as well as one named by the user.
  if (const auto status = overwrites_input(output, bank, "the bank of this run")) return *status;
  const auto names = rol_midi::read_bank_names(bank, error);
  if (!names) return fail(bank.string(), error);

  const rol_midi::Imported imported = rol_midi::from_midi(*read.file, *names, s.options);
  if (!imported.song) return fail(input, imported.error);
  // Serialised before the check, so the bytes the player's check sees are the very ones written.
  const std::vector<std::uint8_t> rol = songtext::write_rol(*imported.song);
  // The song as rolplay will load it: a song its own player refuses is not written.
  if (const auto problem = rol_midi::player_problem(rol, bank)) {
    return fail(output, "not written: " + *problem);
  }
  std::FILE* report = report_stream(output);
  const int status = write_output(output, rol);
  if (status != shell::kDone) return status;
  std::fputs(rol_midi::summary(imported.report).c_str(), report);
  return shell::kDone;
}

}  // namespace

int run(const Settings& s) {
  const std::string& input = s.input;
  const std::string& output = s.output;
  if (shell::same_file(s.output, s.input)) {
    std::fprintf(stderr, "rolmidi: %s: is the input; name another output\n",
                 shell::escaped(output).c_str());
    return shell::kBadUse;
  }
  if (const auto problem = shell::input_problem(input)) return fail(input, *problem);
  struct stat st {};
  // A pipe or device is not regular, so the && keeps is_midi from being called on it and its bytes
  // are left for the single read below.
  const bool regular = stat(input.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  if (regular && !music_files::is_midi(input)) {
    if (const auto problem = music_files::song_problem(input)) {
      // A file the library cannot read at all is a damaged song when it is named as one, and
      // otherwise neither kind of file.
      std::string error;
      // Chooses the message only, as the song is refused either way. A file with a problem as a
      // DOS file, or one that read_rol can read, keeps the message from song_problem.
      const bool unreadable =
          !music_files::dos_file_problem(input) && !rol_midi::read_rol(input, error);
      if (unreadable && named_format(input) != Format::rol) {
        return fail(input, "not a MIDI file or ROL song");
      }
      return fail(input, *problem);
    }
    // Asked once the input has proved to be a ROL song, since the options are valid for a MIDI
    // input.
    if (s.import_options) {
      std::fprintf(stderr,
                   "rolmidi: --bank, --ticks-per-beat, --melodic and --percussive are for a MIDI "
                   "input; %s is a ROL song (see --help)\n",
                   shell::escaped(input).c_str());
      return shell::kBadUse;
    }
    std::string error;
    const auto song = rol_midi::read_rol(input, error);
    if (!song) return fail(input, error);
    return rol_to_midi(input, output, *song);
  }
  // A MIDI file, or a pipe or device whose bytes can be read only once: read whole.
  std::string error;
  const auto bytes = shell::read_input(input, midi::kMaxFileBytes, error);
  if (!bytes) {
    std::fprintf(stderr, "rolmidi: %s\n", shell::escaped(error).c_str());
    return shell::kUnusable;
  }
  const unsigned char signature[4] = {0x4D, 0x54, 0x68, 0x64};
  // The size is tested first because std::equal would read past the end of a shorter input; an
  // empty pipe is refused here too.
  if (bytes->size() < 4 || !std::equal(signature, signature + 4, bytes->begin())) {
    return fail(input,
                "not a Standard MIDI file, and a ROL song is read only from a regular "
                "file (through the modelled DOS)");
  }
  // The direction is known only now that the signature has matched; a misnamed output is refused
  // before any conversion.
  if (const auto status = direction_problem(input, output, Format::rol)) return *status;
  return midi_to_rol(input, *bytes, output, s);
}

}  // namespace rolmidi
