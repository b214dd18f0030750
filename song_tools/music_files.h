// The songs, banks and outputs of rolplay and rolinfo, checked before anything is written. Each
// input is opened on a modelled PC of its own, as the library opens it, so that a song or bank
// the player would refuse is named with its true fault before any output exists.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace music {
struct A_ROL_FILE_REC;
}

namespace music_files {

// A file the run reads: the path as the user named it (or as found beside the song), for
// messages, and where it really lies, for the machine's drives.
struct Input {
  std::filesystem::path shown;
  std::filesystem::path real;  // canonical
  std::string note;            // a line to tell the user about this choice, or empty
  bool installed = false;      // a data folder's bank, chosen for want of one beside the song
  std::string fallback;        // then "the installed PATH" or "the build tree's PATH"
};

// What keeps `path` from being opened by the modelled DOS, or nothing: "not found", "is a
// folder", "cannot be read: ...", "not a regular file ...", a name it cannot take, "empty".
std::optional<std::string> dos_file_problem(const std::filesystem::path& path);

// What keeps the library's set-up from opening `path` by its name (it adds an extension to a
// name without a dot), or nothing.
std::optional<std::string> setup_name_problem(const std::filesystem::path& path);

// Whether `path` begins with a Standard MIDI file's signature.
bool is_midi(const std::filesystem::path& path);

// dos_file_problem(), else "is a Standard MIDI file, not a ROL song" for a MIDI file under a
// song's name, else nothing.
std::optional<std::string> song_file_problem(const std::filesystem::path& path);

// What is wrong with `path` as the song, or nothing: song_file_problem(), then
// "is a Standard MIDI file, not a ROL song", "not a ROL song: ...".
std::optional<std::string> song_problem(const std::filesystem::path& path);

// On the machine: reads the song whose file `rol.ID` holds (open at its start) through the
// library's A_load_file, `size` bytes long, with the allocation hook installed (and put back
// after). Nothing when the whole song is there; else what is wrong: "voice V's note track holds
// more than the 8191 notes the player takes", "the modelled PC's memory ran out ...", "cut
// short: ..." (a file that ends before what its header and counts need, whose missing words
// the library reads as 0), or "a track is cut short or damaged".
std::optional<std::string> load_song(music::A_ROL_FILE_REC& rol, std::uintmax_t size);

// What is wrong with `path` as a bank, or nothing: "not found", "cannot be read: ...",
// "not a bank: no signature", "not a bank: its name index is cut short", ...
std::optional<std::string> bank_problem(const std::filesystem::path& path);

// The bank to play `song` with when none is named: the bank of the song's own name in its
// folder, then STANDARD.BNK there, each name matched without regard to letter case as the
// modelled DOS does; last, an installed program's share/walkdemo/STANDARD.BNK, or a program
// of a build tree's (bin/ beside CMakeCache.txt) data/STANDARD.BNK, with a note saying so.
// `skipped` gets each candidate passed over. A relative `song` lies in the folder `from`
// (empty: the working folder); the paths shown stay as the song's.
struct Skipped {
  std::string text;  // "PATH: what is wrong"
  bool present;      // a file of that name is there
};
std::optional<Input> choose_bank(const std::filesystem::path& song, std::vector<Skipped>& skipped,
                                 const std::filesystem::path& from = {});

// `path` as an Input (its real path resolved, a relative one in the folder `from`; empty: the
// working folder); nothing when it does not exist.
std::optional<Input> input(const std::filesystem::path& path,
                           const std::filesystem::path& from = {});

// Whether two paths name the same file, existing or not yet.
bool same_target(const std::filesystem::path& a, const std::filesystem::path& b);

// What is wrong with `target` as an output, or nothing: a folder, a folder that is missing or
// not writable. Nothing is left behind; a device or FIFO target is not opened.
std::optional<std::string> output_problem(const std::filesystem::path& target);

// On the machine, after the player's set-up: the instruments the song names that the bank
// lacks (those the set-up did not cache), each once without regard to letter case, in the
// order of the voices and their records.
std::vector<std::string> missing_instruments();

// `s` with its ASCII letters in upper or lower case, as the modelled DOS and the bank search
// compare names.
std::string upper(std::string s);
std::string lower(std::string s);

}  // namespace music_files
