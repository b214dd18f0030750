/*
 * Decides whether a song, a bank or an output path can be used, and picks the bank that goes with
 * a song. The checks hand back a reason as text, and no value means no problem. A file first
 * passes tests on the host's side; then the music library itself loads it on a short-lived machine
 * whose drive C: is the file's real folder. The library keeps its state in globals, which
 * on_machine resets around the load, so results must be taken out inside the run.
 * missing_instruments reads the same globals and needs a song that is already set up.
 */
#include "tools/music_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>

#include "host/shell/files.h"
#include "host/shell/output_file.h"
#include "music/music.h"
#include "pc/machine.h"

namespace music_files {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxDosName = 64;  // a name component the machine's DOS opens
// This size and the bank's below only choose the wording after a failed load; the library decides
// whether the file loads.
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
  const pc::RunResult run = machine.run([&] {
    music::reset_music();
    fn();
    music::reset_music();
  });
  // A normal return is the one good outcome. After any other ending, values that fn was to set may
  // be incomplete, so callers look at this result first.
  return run.how == pc::RunResult::How::returned;
}

}  // namespace

std::optional<std::string> dos_file_problem(const fs::path& path) {
  if (const auto problem = shell::input_problem(path)) {
    // These two reasons are passed on unchanged; the test depends on the exact wording that
    // input_problem gives.
    if (*problem == "not found" || *problem == "is a folder") return problem;
    return "cannot be read: " + *problem;
  }
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return "not a regular file (the player reads it through the modelled DOS)";
  }
  const std::string name = path.filename().string();
  // Only the last component is measured, since the folder becomes the root of a drive and is not
  // part of the name opened.
  if (name.size() > kMaxDosName) {
    return "a name longer than " + std::to_string(kMaxDosName) +
           " characters, which the modelled DOS cannot open";
  }
  // The cast matters where char is signed: a byte such as 0xE9 would be negative there and pass
  // for a control character.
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
  // A short file makes this read fail, but gcount still tells how many bytes arrived. A file that
  // did not open gives 0, hence an empty vector.
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

std::uintmax_t size_of(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  // An unknown size counts as 0, which the callers then treat as shorter than a header.
  return ec ? 0 : size;
}

// The entry of `dir` named `name` in any letter case, as the machine's DOS picks it: the exact
// name first, else the first in name order.
std::optional<fs::path> find_beside(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  std::vector<std::string> matches;
  for (const auto& entry : fs::directory_iterator(dir.empty() ? "." : dir, ec)) {
    const std::string n = entry.path().filename().string();
    if (n == name) return n;
    // Directory order is not defined, so other spellings are gathered and compared at the end:
    // asked for song.bnk with Song.bnk and SONG.bnk present, the result is SONG.bnk, since
    // capitals sort first.
    if (lower(n) == lower(name)) matches.push_back(n);
  }
  if (matches.empty()) return std::nullopt;
  return *std::min_element(matches.begin(), matches.end());
}

}  // namespace

std::optional<std::string> setup_name_problem(const fs::path& path) {
  if (path.filename().string().find('.') != std::string::npos) return std::nullopt;
  return "a name without a dot: the player would add an extension and open another file";
}

bool is_midi(const fs::path& path) {
  const auto head = first_bytes(path, sizeof kMidiSignature);
  // The size test comes first so that memcmp stays within the bytes really read; a file shorter
  // than the signature is no MIDI file.
  return head.size() == sizeof kMidiSignature &&
         std::memcmp(head.data(), kMidiSignature, sizeof kMidiSignature) == 0;
}

std::optional<std::string> song_file_problem(const fs::path& path) {
  if (const auto problem = dos_file_problem(path)) return problem;
  if (is_midi(path)) return "is a Standard MIDI file, not a ROL song";
  return std::nullopt;
}

std::optional<Input> input(const fs::path& path, const fs::path& from) {
  std::error_code ec;
  // An absolute path replaces the base folder in this join. Links are followed, and a file that
  // does not exist is an error, so an Input has a real path behind it.
  const fs::path real = fs::canonical(from / path, ec);
  if (ec) return std::nullopt;
  return Input{path, real, {}};
}

std::optional<std::string> song_problem(const fs::path& path) {
  if (const auto problem = song_file_problem(path)) return problem;
  const auto in = input(path);
  if (!in) return "not found";
  // Starts as unopened because the program below simply returns when the open fails.
  enum class Fault { unopened, damaged, no_time_base, none } fault = Fault::unopened;
  const std::string name = in->real.filename().string();
  const bool ran = on_machine(in->real.parent_path(), [&] {
    music::A_ROL_FILE_REC& rol = music::rolfile;
    std::snprintf(rol.f_name, sizeof rol.f_name, "%s", name.c_str());
    const int handle = pc::open(rol.f_name, pc::O_RDONLY | pc::O_BINARY);
    if (handle < 0) return;
    rol.ID = static_cast<std::int16_t>(handle);
    const int loaded = music::A_load_file(&rol);
    pc::close(handle);
    // Judged here and not after the run, because on_machine resets the library's globals, this
    // header among them, once the program returns.
    fault = !loaded                           ? Fault::damaged
            : rol.rol_head.ticks_per_beat < 1 ? Fault::no_time_base
                                              : Fault::none;
  });
  if (!ran) return "cannot be read as a ROL song: the machine stopped reading it";
  switch (fault) {
    case Fault::none:
      return std::nullopt;
    case Fault::unopened:
      return "cannot be opened by the modelled DOS";
    case Fault::damaged:
      return size_of(path) < kSongHeadBytes
                 ? "cannot be read as a ROL song: shorter than the " +
                       std::to_string(kSongHeadBytes) + "-byte header"
                 : "cannot be read as a ROL song: a track is cut short or damaged";
    case Fault::no_time_base:
      return "cannot be played: its ticks per beat are below 1";
  }
  return std::nullopt;
}

std::optional<std::string> bank_problem(const fs::path& path) {
  if (const auto problem = dos_file_problem(path)) return problem;
  const auto in = input(path);
  if (!in) return "not found";
  // Stays -1 when the program never gets as far as the open, so that case and a failed open share
  // one message.
  int opened = -1;
  const std::string name = in->real.filename().string();
  const bool ran = on_machine(in->real.parent_path(), [&] {
    music::BANKREC rec{};
    opened = music::A_open_bank(name.c_str(), 0, &rec);
    if (opened == 0) music::A_close_bank(&rec);
  });
  if (!ran || opened == -1) return "cannot be opened by the modelled DOS";
  if (opened == 0) return std::nullopt;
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
  // The bank's extension follows the song's case: tune.rol looks for tune.bnk, while tune.ROL,
  // tune.Rol and a bare tune look for tune.BNK. The search ignores case, so this settles only
  // which exact name wins and which one is shown.
  const bool lower_case = !ext.empty() && lower(ext) == ext;
  const std::string own = song.stem().string() + (lower_case ? ".bnk" : ".BNK");
  for (const std::string& name : {own, std::string("STANDARD.BNK")}) {
    const auto found = find_beside(from / dir, name);
    // The shown path is relative to the song as given; the base folder is joined on only where the
    // file is opened.
    const fs::path shown = dir / (found ? *found : fs::path(name));
    const auto problem =
        found ? bank_problem(from / shown) : std::optional<std::string>("not found");
    if (!problem) return input(shown, from);
    // The flag separates a bank that is there but unusable from one that is absent, so a caller
    // can speak of the first alone.
    skipped.push_back({shell::escaped(shown.string()) + ": " + *problem, found.has_value()});
  }
  if (const auto data = shell::installed_data_dir()) {
    const fs::path bank = *data / "STANDARD.BNK";
    const auto problem = bank_problem(bank);
    if (!problem) {
      auto in = input(bank);
      if (in) {
        in->installed = true;
        in->note =
            "no bank beside the song; playing with the installed " + shell::escaped(bank.string());
      }
      return in;
    }
    if (*problem != "not found") {
      skipped.push_back({shell::escaped(bank.string()) + ": " + *problem, true});
    }
  }
  return std::nullopt;
}

bool same_target(const fs::path& a, const fs::path& b) {
  if (shell::same_file(a, b)) return true;
  std::error_code ec_a, ec_b;
  // Handles targets that do not exist yet: out.mid and ./out.mid become the same full path. If
  // either path cannot be resolved, the two count as different.
  const fs::path full_a = fs::weakly_canonical(fs::absolute(a), ec_a);
  const fs::path full_b = fs::weakly_canonical(fs::absolute(b), ec_b);
  return !ec_a && !ec_b && full_a == full_b;
}

std::optional<std::string> output_problem(const fs::path& target) {
  struct stat st {};
  if (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    return std::nullopt;  // a device or FIFO, written in place; opening it would start a reader
  }
  std::string error;
  // A trial opening, discarded at once, finds the problem before any long work is done.
  auto out = shell::OutputFile::open(target, error);
  if (!out) return shell::escaped(error);
  out->discard();
  return std::nullopt;
}

// The instruments the song names that the bank lacks, each once: those the set-up did not cache.
std::vector<std::string> missing_instruments() {
  std::set<std::string> cached;
  // Cached names are compared exactly, while the set of names already reported ignores case: if
  // PIANO1 and piano1 are both uncached, only the first spelling met is listed.
  for (auto node = music::instr_list; node; node = node->next) cached.insert(node->instr_name);
  std::vector<std::string> missing;
  std::set<std::string> seen;
  for (int v = 0; v < music::kVoices; ++v) {
    for (int i = 0; i < music::change.instr_count[v]; ++i) {
      char name[9];
      music::A_copy_inst_name(name, music::A_recs[v].instr_data[i].inst_name);
      // Once each, as the bank tells names apart: without regard to letter case.
      if (!cached.count(name) && seen.insert(upper(name)).second) missing.emplace_back(name);
    }
  }
  return missing;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace music_files
