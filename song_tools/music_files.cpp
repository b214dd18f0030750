/*
 * Checks songs, banks and output targets before they are used, and finds a bank for a song when
 * none is named. Checks on the file itself come first; the song and bank checks then run the music
 * library on a modelled machine made for that one call, with the file's real folder as drive C:,
 * and bring their findings out through captured variables. A problem is returned as message text,
 * and an empty optional means none was found. load_song() and missing_instruments() start no
 * machine: they use the library's globals and must be called on one.
 */
#include "song_tools/music_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>

#include "music/music.h"
#include "pc/machine.h"
#include "shell/files.h"
#include "shell/output_file.h"

namespace music_files {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxDosName = 64;  // a name component the machine's DOS opens
constexpr std::size_t kSongHeadBytes = sizeof(music::A_ROL_HEAD);
constexpr std::size_t kBankHeadBytes = sizeof(music::A_BANK_HEAD);
constexpr unsigned char kMidiSignature[4] = {0x4D, 0x54, 0x68, 0x64};

// Runs `fn` as the program of a machine whose drive C: is `dir`, with the library's globals
// clean before and after. False when the machine stopped.
bool on_machine(const fs::path& dir, const std::function<void()>& fn) {
  pc::MachineConfig config;
  config.drive_c = dir;
  config.console_to_stdout = false;
  pc::Machine machine(config);
  // The library's state is global to the process, so one check could otherwise see what the last
  // one left. A run that stops inside `fn` does not get to the closing reset; the opening reset of
  // the next call covers that.
  const pc::RunResult run = machine.run([&] {
    music::reset_music();
    fn();
    music::reset_music();
  });
  return run.how == pc::RunResult::How::returned;
}

}  // namespace

std::optional<std::string> dos_file_problem(const fs::path& path) {
  if (auto problem = shell::input_problem(path)) {
    // These two messages stand on their own; any other text from input_problem() gets the prefix
    // that makes it a sentence about reading.
    if (*problem == "not found" || *problem == "is a folder") return problem;
    return "cannot be read: " + *problem;
  }
  // stat() follows links, so a link to a regular file passes here, and the size tested below is
  // that of the file it names.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return "not a regular file (the player reads it through the modelled DOS)";
  }
  const std::string name = path.filename().string();
  if (name.size() > kMaxDosName) {
    return "a name longer than " + std::to_string(kMaxDosName) +
           " characters, which the modelled DOS cannot open";
  }
  // The cast matters where char is signed: byte 0xE9 would be negative there, fall below 0x20 and
  // be refused as a control character. Testing for control characters first also keeps a zero byte
  // from matching the terminator that strchr() would find.
  const bool odd = std::any_of(name.begin(), name.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || std::strchr(":*?\"<>|", c) != nullptr;
  });
  if (odd) return "a name the modelled DOS cannot open (a control character or one of :*?\"<>|)";
  if (st.st_size == 0) return "empty";
  return std::nullopt;
}

namespace {

// The first bytes of `path`, at most `count`.
std::vector<unsigned char> first_bytes(const fs::path& path, std::size_t count) {
  std::vector<unsigned char> bytes(count);
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
  // A file shorter than `count` gives only the bytes it has, and one that cannot be opened gives
  // none, so callers must look at the size.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

std::uintmax_t size_of(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  // A size that cannot be read counts as 0, so callers treat such a file as too short.
  return ec ? 0 : size;
}

// The entry of `dir` named `name` in any letter case, as the machine's DOS picks it: the exact
// name first, else the first in name order.
std::optional<fs::path> find_beside(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  std::vector<std::string> matches;
  for (const auto& entry : fs::directory_iterator(dir.empty() ? "." : dir, ec)) {
    const std::string n = entry.path().filename().string();
    // An exact match ends the search at once, while the others are collected because a folder is
    // listed in no fixed order. Looking for SONG.BNK among song.bnk and Song.BNK gives Song.BNK,
    // as 'S' sorts before 's'. A folder that cannot be opened yields no entries and so no match.
    if (n == name) return n;
    if (lower(n) == lower(name)) matches.push_back(n);
  }
  if (matches.empty()) return std::nullopt;
  return *std::min_element(matches.begin(), matches.end());
}

// The data folder of a program run from a build tree: data/ beside its bin/, where the build
// puts the game's files and the title song's bank.
std::optional<fs::path> build_data_dir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  // Two steps up from the program: /b/bin/rolplay gives /b, which counts as a build tree only if
  // it holds both CMakeCache.txt and data/.
  const fs::path root = exe.parent_path().parent_path();
  if (!fs::is_regular_file(root / "CMakeCache.txt", ec) || !fs::is_directory(root / "data", ec)) {
    return std::nullopt;
  }
  return root / "data";
}

}  // namespace

std::optional<std::string> setup_name_problem(const fs::path& path) {
  // A dot anywhere in the file name is enough: "song.rol" and "song." pass, "song" does not. Dots
  // in folder names are not looked at.
  if (path.filename().string().find('.') != std::string::npos) return std::nullopt;
  return "a name without a dot: the player would add an extension and open another file";
}

bool is_midi(const fs::path& path) {
  const auto head = first_bytes(path, sizeof kMidiSignature);
  // The size is compared first because memcmp() would read past the end of a shorter vector.
  return head.size() == sizeof kMidiSignature &&
         std::memcmp(head.data(), kMidiSignature, sizeof kMidiSignature) == 0;
}

std::optional<std::string> song_file_problem(const fs::path& path) {
  if (auto problem = dos_file_problem(path)) return problem;
  if (is_midi(path)) return "is a Standard MIDI file, not a ROL song";
  return std::nullopt;
}

std::optional<Input> input(const fs::path& path, const fs::path& from) {
  std::error_code ec;
  // An absolute `path` replaces `from` in the join, and an empty `from` leaves `path` as it is.
  // canonical() fails for a missing file, which is how a nonexistent input becomes an empty
  // result.
  const fs::path real = fs::canonical(from / path, ec);
  if (ec) return std::nullopt;
  return Input{path, real, {}, false, {}};
}

namespace {

// What the allocation hook saw: its first call, the voice being read and the largest free block.
struct AllocFailure {
  bool called = false;
  int voice = 0;
  unsigned long largest_free = 0;
};
AllocFailure alloc_failure;

void note_alloc_failure() {
  // Only the first failure is kept, since the voice and free memory seen by later calls may no
  // longer match it.
  if (alloc_failure.called) return;
  alloc_failure = {true, music::change.temp, pc::farcoreleft()};
}

constexpr unsigned long kMostAllocation = 65535;  // the library asks for 16-bit sizes only
constexpr int kMostNotes = 8191;                  // a note track below 32768 bytes

// Where a file of `size` bytes ends short of the tracks the library has read, or nothing. Each
// track's position field holds its end once it is read.
std::optional<std::string> cut_problem(std::uintmax_t size) {
  struct End {
    std::int64_t at;
    std::string where;
  };
  std::vector<End> ends;
  const music::EVENT_REC* recs = music::A_recs;
  // The tempo track is the header, a 2-byte count and 6 bytes for each event. At least one event
  // is reckoned with: counts of 0 and 1 both end 8 bytes after the header, a count of 3 ends 20
  // bytes after it.
  const int tempos = recs[0].tempo_count;
  ends.push_back(
      {static_cast<std::int64_t>(kSongHeadBytes) + 2 + 6 * std::max(tempos, 1), "the tempo track"});
  for (int v = 0; v < music::kVoices; ++v) {
    const std::string voice = "voice " + std::to_string(v) + "'s ";
    ends.push_back({recs[v].note_seek, voice + "note track"});
    ends.push_back({recs[v].instr_seek, voice + "instrument track"});
    ends.push_back({recs[v].vol_seek, voice + "volume track"});
    ends.push_back({recs[v].pitch_seek, voice + "pitch track"});
  }
  // The ends were added in file order, so the last voice's pitch track gives the size the whole
  // song needs.
  const std::int64_t need = ends.back().at;
  if (static_cast<std::int64_t>(size) >= need) return std::nullopt;
  // The first end beyond the file's size names the track where the data stops. With ends at 500,
  // 800 and 1200 and a size of 700, that is the second track.
  for (const End& end : ends) {
    if (end.at > static_cast<std::int64_t>(size)) {
      return "cut short: it ends at byte " + std::to_string(size) + ", in " + end.where +
             " (its header and counts need " + std::to_string(need) + " bytes or more)";
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> load_song(music::A_ROL_FILE_REC& rol, std::uintmax_t size) {
  // The record is global and keeps the first failure, so one left by an earlier song would be
  // reported for this one.
  alloc_failure = {};
  music::A_set_alloc_error(note_alloc_failure);
  const int loaded = music::A_load_file(&rol);
  music::A_set_alloc_error(music::A_no_work);
  // Looked at before `loaded`, so that a failed allocation is reported as such and not as a
  // damaged track.
  if (alloc_failure.called) {
    // A free block larger than any 16-bit request means memory was not what ran short, so the note
    // count is blamed. A largest block of 100000 bytes gives the note message; one of 40000 gives
    // the memory message.
    if (alloc_failure.largest_free > kMostAllocation) {
      return "voice " + std::to_string(alloc_failure.voice) + "'s note track holds more than the " +
             std::to_string(kMostNotes) + " notes the player takes";
    }
    return "the modelled PC's memory ran out reading voice " + std::to_string(alloc_failure.voice) +
           "'s tracks (its largest free block holds " + std::to_string(alloc_failure.largest_free) +
           " bytes)";
  }
  if (!loaded) return "a track is cut short or damaged";
  // A successful load is not proof of a whole file, because words missing at the end are read as
  // 0. The track positions are compared with the real size to find that out.
  return cut_problem(size);
}

std::optional<std::string> song_problem(const fs::path& path) {
  if (auto problem = song_file_problem(path)) return problem;
  const auto in = input(path);
  if (!in) return "not found";
  // Starts as `unopened`, so the early return inside the machine needs to set nothing.
  enum class Fault { unopened, damaged, no_time_base, none } fault = Fault::unopened;
  std::optional<std::string> damage;
  const std::string name = in->real.filename().string();
  const std::uintmax_t size = size_of(path);
  const bool ran = on_machine(in->real.parent_path(), [&] {
    music::A_ROL_FILE_REC& rol = music::rolfile;
    // The bare file name is enough, because the machine's drive C: is the folder that holds the
    // file.
    std::snprintf(rol.f_name, sizeof rol.f_name, "%s", name.c_str());
    const int handle = pc::open(rol.f_name, pc::O_RDONLY | pc::O_BINARY);
    if (handle < 0) return;
    rol.ID = static_cast<std::int16_t>(handle);
    damage = load_song(rol, size);
    pc::close(handle);
    // Damage is judged first, as the header's ticks per beat mean little in a song that did not
    // load. `damaged` is set only when `damage` holds a text, which the switch below relies on.
    fault = damage                            ? Fault::damaged
            : rol.rol_head.ticks_per_beat < 1 ? Fault::no_time_base
                                              : Fault::none;
  });
  // Tested before `fault`, which may still say `unopened` when the machine stopped partway through
  // reading.
  if (!ran) return "cannot be read as a ROL song: the machine stopped reading it";
  switch (fault) {
    case Fault::none:
      return std::nullopt;
    case Fault::unopened:
      return "cannot be opened by the modelled DOS";
    case Fault::damaged:
      // For a file shorter than the header, the header message replaces whatever track fault the
      // load reported.
      return size < kSongHeadBytes ? "cannot be read as a ROL song: shorter than the " +
                                         std::to_string(kSongHeadBytes) + "-byte header"
                                   : "cannot be read as a ROL song: " + *damage;
    case Fault::no_time_base:
      return "cannot be played: its ticks per beat are below 1";
  }
  return std::nullopt;
}

std::optional<std::string> bank_problem(const fs::path& path) {
  if (auto problem = dos_file_problem(path)) return problem;
  const auto in = input(path);
  if (!in) return "not found";
  // Stays -1, the value tested below as "cannot be opened", unless A_open_bank() returns something
  // else. 0 is an open bank, and any other value is explained by the file's size.
  int opened = -1;
  bool index_whole = true;
  const std::string name = in->real.filename().string();
  const bool ran = on_machine(in->real.parent_path(), [&] {
    music::BANKREC rec{};
    opened = music::A_open_bank(name.c_str(), 0, &rec);
    if (opened != 0) return;
    // Every entry the bank search covers (it stops at 16,384) must be in the file.
    const unsigned covered =
        std::min({unsigned{rec.head.inst_all_num}, unsigned{rec.head.inst_max_num}, 16384u});
    // Worked out in 64 bits so that a large offset plus the entries cannot overflow. With counts
    // of 20000 and 18000, `covered` is 16384, and only that many entries have to fit.
    const std::int64_t index_end = static_cast<std::int64_t>(rec.head.offset_index) +
                                   static_cast<std::int64_t>(sizeof(music::BANK_ENTRY)) * covered;
    // An index with no entries to search passes whatever its offset is; otherwise the offset must
    // not be negative and the last entry must end within the file.
    index_whole = covered == 0 || (rec.head.offset_index >= 0 &&
                                   index_end <= static_cast<std::int64_t>(size_of(path)));
    music::A_close_bank(&rec);
  });
  if (!ran || opened == -1) return "cannot be opened by the modelled DOS";
  if (opened == 0) {
    if (!index_whole) return "not a bank: its name index is cut short";
    return std::nullopt;
  }
  if (size_of(path) < kBankHeadBytes) {
    return "not a bank: cut short (" + std::to_string(size_of(path)) +
           " bytes, a bank's header has " + std::to_string(kBankHeadBytes) + ")";
  }
  return "not a bank: no signature";
}

std::optional<Input> choose_bank(const fs::path& song, std::vector<Skipped>& skipped,
                                 const fs::path& from) {
  const fs::path dir = song.parent_path();
  const std::string ext = song.extension().string();
  // The bank's extension follows the case of the song's: song.rol looks for song.bnk and SONG.ROL
  // for SONG.BNK. A song without an extension gets .BNK. As the search ignores case, this decides
  // which exact name wins and which name is shown when none is found.
  const bool lower_case = !ext.empty() && lower(ext) == ext;
  const std::string own = song.stem().string() + (lower_case ? ".bnk" : ".BNK");
  for (const std::string& name : {own, std::string("STANDARD.BNK")}) {
    const auto found = find_beside(from / dir, name);
    // `shown` keeps the song's own folder as the user wrote it, with the spelling found on disk;
    // `from` is joined only where the file is opened.
    const fs::path shown = dir / (found ? *found : fs::path(name));
    const auto problem =
        found ? bank_problem(from / shown) : std::optional<std::string>("not found");
    if (!problem) return input(shown, from);
    skipped.push_back({shell::escaped(shown.string()) + ": " + *problem, found.has_value()});
  }
  const auto installed = shell::installed_data_dir();
  // The build tree is tried only when there is no installed data folder, not when the installed
  // bank turns out to be unusable.
  const auto data = installed ? installed : build_data_dir();
  if (data) {
    const fs::path bank = *data / "STANDARD.BNK";
    const auto problem = bank_problem(bank);
    if (!problem) {
      auto in = input(bank);
      if (in) {
        in->installed = true;
        in->fallback =
            (installed ? "the installed " : "the build tree's ") + shell::escaped(bank.string());
        in->note = "no bank beside the song; playing with " + in->fallback;
      }
      return in;
    }
    // A missing fallback bank is left out of `skipped`; one that is there but unusable is listed
    // with its fault.
    if (*problem != "not found") {
      skipped.push_back({shell::escaped(bank.string()) + ": " + *problem, true});
    }
  }
  return std::nullopt;
}

bool same_target(const fs::path& a, const fs::path& b) {
  return shell::same_target(a, b);
}

std::optional<std::string> output_problem(const fs::path& target) {
  struct stat st {};
  // Folders are let through to OutputFile::open(), which words their error. A target that does not
  // exist goes there too, so that its folder is tested.
  if (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    return std::nullopt;  // a device or FIFO, written in place; opening it would start a reader
  }
  std::string error;
  auto out = shell::OutputFile::open(target, error);
  if (!out) return shell::escaped(error);
  // For a regular or new target, opening made a temporary file beside it, which proves the folder
  // can be written. Discarding removes that file, and the target is never touched.
  out->discard();
  return std::nullopt;
}

// The instruments the song names that the bank lacks, each once: those the set-up did not cache.
std::vector<std::string> missing_instruments() {
  std::set<std::string> cached;
  for (auto node = music::instr_list; node; node = node->next) cached.insert(node->instr_name);
  std::vector<std::string> missing;
  std::set<std::string> seen;
  for (int v = 0; v < music::kVoices; ++v) {
    for (int i = 0; i < music::change.instr_count[v]; ++i) {
      // Room for eight characters and the terminator.
      char name[9];
      music::A_copy_inst_name(name, music::A_recs[v].instr_data[i].inst_name);
      // Once each, as the bank tells names apart: without regard to letter case.
      if (!cached.count(name) && seen.insert(upper(name)).second) missing.emplace_back(name);
    }
  }
  return missing;
}

std::string upper(std::string s) {
  // toupper() is undefined for negative values other than EOF, so bytes above 0x7F must go through
  // unsigned char first; lower() does the same.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace music_files
