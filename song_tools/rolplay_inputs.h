// rolplay's inputs and what it tells about them, for rolplay and the web page's player alike:
// the song and the bank checked and the bank chosen, the lines told once the song is set up,
// and what a run that could not play the song means.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "song_tools/music_files.h"

namespace rolplay {

// The names the program gives the library, and the files they stand for on the host.
struct Names {
  std::string song;  // on C:
  std::string bank;  // on C:, or D:NAME
  music_files::Input song_file;
  music_files::Input bank_file;
  bool bank_beside = true;         // in the song's folder
  std::vector<std::string> notes;  // the banks passed over, told once the run goes ahead
};

// Checks the song and the bank (when none is named, music_files::choose_bank picks one) and
// works out the names the library gets. Nothing, with `message` set to the line to tell, when
// an input cannot be used; `bank_hint` ends the line that says no bank was found. Relative
// names lie in the folder `from` (empty: the working folder) and are told as given.
std::optional<Names> check_inputs(const std::filesystem::path& song,
                                  const std::optional<std::filesystem::path>& bank,
                                  const std::string& bank_hint, std::string& message,
                                  const std::filesystem::path& from = {});

// On the machine, once the song is set up: the instruments the bank lacks as two lines
// ("BANK: lacks N of the song's instruments: ..." and what happens to their voices), or an
// empty string when it lacks none.
std::string missing_text(const Names& n);

// On the machine, once the song is set up: the song, its bank, length, beats and mode.
std::string song_text(const Names& n);

// Why the run could not play the song (no driver, a failed set-up), or nothing.
std::optional<std::string> outcome_problem(const Names& n, bool driver, int setup);

// What rolplay's command line asks for.
struct Command {
  std::filesystem::path song;
  std::optional<std::filesystem::path> bank;
  std::optional<std::filesystem::path> wav;  // -o: rendered, else to the audio device
  int rate_hz = 48000;
  int loops = 1;
  std::optional<std::filesystem::path> vgm;
  std::optional<double> max_seconds;
  double volume = 1.0;
  bool no_tail = false;
};

inline constexpr double kMostSeconds = 604800.0;  // a week of modelled time
inline constexpr int kMostLoops = 100000;

// The command line's values that do not fit together (status 1), or nothing.
std::optional<std::string> command_problem(const Command& c);

// Refuses outputs that name an input or each other (status 1) and outputs that cannot be
// written (status 2), before any is opened: the status, with `message` set, or nothing.
std::optional<int> outputs_problem(const Command& c, const Names& n, std::string& message);

}  // namespace rolplay
