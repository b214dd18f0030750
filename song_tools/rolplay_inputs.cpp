/*
 * Decides before a player run whether its files and options can be used, and words what is told
 * about the run. check_inputs() comes first: the Names it returns holds both the host files and
 * the DOS names, and the other functions that describe files work from it. missing_text() and
 * song_text() read the music library's state, so they need the song set up on the machine. The
 * problem functions return nothing when all is well.
 */
#include "song_tools/rolplay_inputs.h"

#include <cmath>
#include <utility>

#include "host/player/player.h"
#include "music/music.h"
#include "shell/files.h"
#include "shell/options.h"
#include "shell/status.h"

namespace rolplay {

namespace fs = std::filesystem;

namespace {

constexpr double kWavMostBytes = 4294967295.0;  // a WAV's sizes are 32-bit
constexpr double kWavHeadBytes = 44.0;

// A host path in a message, as the user gave it.
std::string shown(const fs::path& path) {
  return shell::escaped(path.string());
}

}  // namespace

std::optional<Names> check_inputs(const fs::path& song, const std::optional<fs::path>& bank,
                                  const std::string& bank_hint, std::string& message,
                                  const fs::path& from) {
  // The file is looked for under `from`, while the name check and the messages use the name as
  // given. The second check runs only if the first passes, so one problem is told.
  auto song_problem = music_files::song_problem(from / song);
  if (!song_problem) song_problem = music_files::setup_name_problem(song);
  if (const auto& problem = song_problem) {
    message = shown(song) + ": " + *problem;
    return std::nullopt;
  }
  Names n;
  // Dereferenced without a test, relying on the checks above, which must stay ahead of it.
  n.song_file = *music_files::input(song, from);
  n.song = n.song_file.real.filename().string();
  if (bank) {
    auto bank_problem = music_files::bank_problem(from / *bank);
    if (!bank_problem) bank_problem = music_files::setup_name_problem(*bank);
    if (const auto& problem = bank_problem) {
      message = shown(*bank) + ": " + *problem;
      return std::nullopt;
    }
    n.bank_file = *music_files::input(*bank, from);
  } else {
    std::vector<music_files::Skipped> skipped;
    const auto chosen = music_files::choose_bank(song, skipped, from);
    if (!chosen) {
      std::string line = "no bank to play with:";
      // Joins the reasons with semicolons, so two passed-over banks read "no bank to play with: A;
      // B" and then the hint.
      for (std::size_t i = 0; i < skipped.size(); ++i) {
        line += (i ? "; " : " ") + skipped[i].text;
      }
      message = line + " " + bank_hint;
      return std::nullopt;
    }
    // A bank of the song's name that is not there is the usual case, not worth a word.
    for (const auto& skip : skipped) {
      if (skip.present) n.notes.push_back(skip.text + "; playing with " + shown(chosen->shown));
    }
    if (!chosen->note.empty()) n.notes.push_back(chosen->note);
    n.bank_file = *chosen;
  }
  const fs::path bank_dir = n.bank_file.real.parent_path();
  n.bank_beside = bank_dir == n.song_file.real.parent_path();
  // A bank elsewhere gets the D: prefix, and Run::set_up() gives the machine a drive D: only when
  // bank_beside is false, so the flag and the prefix must agree.
  n.bank = (n.bank_beside ? "" : "D:") + n.bank_file.real.filename().string();
  return n;
}

std::string missing_text(const Names& n) {
  const auto missing = music_files::missing_instruments();
  if (missing.empty()) return {};
  std::string text = shown(n.bank_file.shown) + ": lacks " + std::to_string(missing.size()) +
                     " of the song's instruments:";
  for (const auto& name : missing) {
    text += ' ';
    text += shell::escaped(name);
  }
  return text + "\n(their voices keep the sound they had; the rest plays)";
}

std::string song_text(const Names& n) {
  // A bank in the song's folder is told by its bare file name, one elsewhere by the path that was
  // shown to the user.
  const std::string bank_text =
      n.bank_beside ? n.bank_file.real.filename().string() : n.bank_file.shown.string();
  const long length = host::player::song_seconds();
  // A negative length is told as zero.
  return shell::escaped(n.song) + " with " + shell::escaped(bank_text) + ": " +
         host::player::clock_text(length < 0 ? 0 : length) + ", " +
         std::to_string(music::A_endbeat) + " beats of " + std::to_string(music::A_BPM) +
         " to a measure, " + (music::A_not_drum_mode == 0 ? "percussive" : "melodic") + " mode";
}

std::optional<std::string> outcome_problem(const Names& n, bool driver, int setup) {
  // Tested first, so a missing driver is the reason given whatever `setup` holds.
  if (!driver) return "the machine has no sound driver";
  switch (setup) {
    case 0:
      return std::nullopt;
    case -6:
      return shown(n.bank_file.shown) + ": the player could not open it as a bank";
    case -2:
      return shown(n.song_file.shown) + ": the player could not open it";
    case -3:
      return shown(n.song_file.shown) + ": cannot be read as a ROL song";
    default:
      return "the song's set-up failed (" + std::to_string(setup) + ")";
  }
}

std::optional<std::string> command_problem(const Command& c) {
  if (c.loops == 0 && c.wav) return "--loops 0 plays until stopped, on the audio device only";
  if (c.wav && c.max_seconds) {
    // Each sample takes two bytes, and the header comes off the format's limit first: at 48000 Hz,
    // 4294967251 / 96000 rounds down to 44739 seconds. Exactly that many is still accepted.
    const double most = std::floor((kWavMostBytes - kWavHeadBytes) / (2.0 * c.rate_hz));
    if (*c.max_seconds > most) {
      return "--max-seconds: at most " + shell::number_text(most) + " for a WAV at " +
             std::to_string(c.rate_hz) + " Hz (the format's 4 GiB), not '" +
             shell::number_text(*c.max_seconds) + "'";
    }
  }
  return std::nullopt;
}

std::optional<int> outputs_problem(const Command& c, const Names& n, std::string& message) {
  // The option travels with its path so that a message can name it.
  std::vector<std::pair<const char*, fs::path>> outputs;
  if (c.wav) outputs.emplace_back("-o", *c.wav);
  if (c.vgm) outputs.emplace_back("--vgm", *c.vgm);
  for (const auto& [option, path] : outputs) {
    for (const auto& [what, in] :
         {std::pair{"the song", n.song_file.real}, std::pair{"the bank", n.bank_file.real}}) {
      // Compared with the real host files, not the names given, so that an output spelled
      // differently from an input is still judged by the file it stands for.
      if (music_files::same_target(path, in)) {
        message =
            shown(path) + ": " + option + " names " + what + " of this run; choose another file";
        return shell::kBadUse;
      }
    }
  }
  if (c.wav && c.vgm && music_files::same_target(*c.wav, *c.vgm)) {
    message = shown(*c.vgm) + ": -o and --vgm name the same file";
    return shell::kBadUse;
  }
  // A loop of its own, so that a wrong use of either output is told before any question of whether
  // the first can be written.
  for (const auto& [option, path] : outputs) {
    if (const auto problem = music_files::output_problem(path)) {
      message = *problem;
      return shell::kUnusable;
    }
  }
  return std::nullopt;
}

}  // namespace rolplay
