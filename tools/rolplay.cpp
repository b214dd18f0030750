// rolplay: plays a ROL song through the music library, our resident sound driver and the FM chip
// on the modelled PC, to the audio device or, as fast as the machine allows, to a WAV file.
//
// The song's folder is drive C: and, when the bank lies elsewhere, the bank's folder drive D:.
// A small host program runs on the machine: it names the song and the bank to the library,
// turns the position tracking on and calls the pump, letting modelled time pass between calls
// with the BIOS wait service (INT 15h AH=86h). The WAV runs from power-on to the pump call that
// reports the end of the last play.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/sdl/audio_device.h"
#include "host/sound.h"
#include "music/music.h"
#include "pc/machine.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxDosName = 64;          // a host file name the machine's DOS maps
constexpr std::uint16_t kPumpIntervalUs = 1000;  // modelled time between pump calls
constexpr double kDefaultFileSeconds = 3600.0;   // a render stops here unless told otherwise
constexpr double kProgressIntervalS = 0.1;
constexpr int kDeviceTailMs = 300;
constexpr int kEscape = 27;
constexpr int kReturn = 13;

enum Exit { kOk = 0, kBadUse = 1, kUnusable = 2, kTimeLimit = 3, kInterrupted = 130 };

std::atomic<bool> interrupted{false};

void on_interrupt(int) {
  interrupted.store(true);
  std::signal(SIGINT, SIG_DFL);  // a second Ctrl+C ends the process at once
}

struct Settings {
  fs::path song;
  std::optional<fs::path> bank;
  std::optional<fs::path> wav;
  int rate_hz = 48000;
  int loops = 1;
  std::optional<fs::path> vgm;
  double max_seconds = 0;
  double volume = 1.0;
};

// The names the program gives the library, and what they stand for on the host.
struct Names {
  std::string song;                   // on C:
  std::string bank;                   // on C:, or D:NAME
  std::vector<fs::path> banks_tried;  // host paths, in the order looked for
  fs::path bank_dir;
};

// What the run on the machine found.
struct Outcome {
  bool driver = false;
  int setup = 0;         // the set-up's result (A_result0) when it failed
  int plays = 0;         // pump calls that reported an end
  bool stopped = false;  // by Ctrl+C
};

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A file in `dir` whose name is `name` in any letter case, as the machine's DOS finds it.
std::optional<fs::path> find_beside(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (lower(entry.path().filename().string()) == lower(name) && entry.is_regular_file(ec)) {
      return entry.path();
    }
  }
  return std::nullopt;
}

bool same_dir(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

bool is_midi(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  char magic[4] = {};
  return in.read(magic, sizeof magic) && std::memcmp(magic, "MThd", 4) == 0;
}

std::string clock_text(double seconds) {
  const long s = seconds < 0 ? 0 : static_cast<long>(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

// Without --bank: a bank of the song's own name beside it, else STANDARD.BNK beside it.
Names choose_names(const Settings& s) {
  Names n;
  n.song = s.song.filename().string();
  const fs::path song_dir = s.song.parent_path();
  if (s.bank) {
    n.banks_tried = {*s.bank};
    n.bank_dir = s.bank->parent_path();
    const std::string file = s.bank->filename().string();
    n.bank = same_dir(n.bank_dir, song_dir) ? file : "D:" + file;
    return n;
  }
  n.bank_dir = song_dir;
  const std::string own = s.song.stem().string() + ".BNK";
  const std::string standard = "STANDARD.BNK";
  n.banks_tried = {song_dir / own, song_dir / standard};
  if (const auto found = find_beside(song_dir, own)) {
    n.bank = found->filename().string();
  } else if (const auto std_found = find_beside(song_dir, standard)) {
    n.bank = std_found->filename().string();
  } else {
    n.bank = standard;
  }
  return n;
}

// The instruments the song names that the bank lacks, each once: those the set-up did not cache.
std::vector<std::string> missing_instruments() {
  std::set<std::string> cached;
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

void wait_us(std::uint16_t us) {
  pc::REGS regs{};
  regs.x.ax = 0x8600;
  regs.x.cx = 0;
  regs.x.dx = us;
  pc::int86(0x15, &regs, &regs);
}

// The progress line: time in this play and the song's length, measure and beat.
class Progress {
 public:
  Progress(pc::Machine& machine, bool shown, int loops)
      : machine_(machine), shown_(shown), loops_(loops) {}

  void begin_play() { play_start_ns_ = machine_.now_ns(); }

  void update(int play, bool force = false) {
    if (!shown_) return;
    const double now_s = static_cast<double>(machine_.now_ns()) / 1e9;
    const double wall_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    if (!force && now_s - last_model_s_ < kProgressIntervalS &&
        wall_s - last_wall_s_ < kProgressIntervalS) {
      return;
    }
    last_model_s_ = now_s;
    last_wall_s_ = wall_s;
    const int per_measure = music::A_BPM > 0 ? music::A_BPM : 4;
    const int beat = music::A_beats_pos;
    const double in_play = static_cast<double>(machine_.now_ns() - play_start_ns_) / 1e9;
    std::fprintf(stderr, "\r  %s / %s   measure %d beat %d", clock_text(in_play).c_str(),
                 clock_text(music::A_play_endtime).c_str(), beat / per_measure + 1,
                 beat % per_measure + 1);
    if (loops_ != 1) {
      if (loops_ == 0)
        std::fprintf(stderr, "   play %d", play + 1);
      else
        std::fprintf(stderr, "   play %d of %d", play + 1, loops_);
    }
    std::fprintf(stderr, "   ");
    std::fflush(stderr);
    used_ = true;
  }

  // Ends the line, once.
  void end() {
    if (used_) std::fprintf(stderr, "\n");
    used_ = false;
  }

 private:
  pc::Machine& machine_;
  bool shown_;
  int loops_;
  std::uint64_t play_start_ns_ = 0;
  double last_model_s_ = -1, last_wall_s_ = -1;
  bool used_ = false;
};

// The host program on the machine.
void play(const Settings& s, const Names& n, Progress& progress, Outcome& out) {
  music::reset_music();
  out.driver = music::A_use() != 0;
  if (!out.driver) return;
  music::A_rol_name(n.song.c_str());
  music::A_bank_name(n.bank.c_str());
  music::A_fast_off();
  if (s.loops != 1) music::A_turn_on();
  for (;;) {
    if (interrupted.load()) {
      music::A_play_off();
      out.stopped = true;
      break;
    }
    const bool setting_up = music::A_play_pos == 0;
    const int result = music::A_play_music();
    if (result == kEscape) {
      out.setup = music::A_result0;
      break;
    }
    if (setting_up) {
      const auto missing = missing_instruments();
      if (!missing.empty()) {
        std::fprintf(stderr, "rolplay: %s lacks %zu of the song's instruments:", n.bank.c_str(),
                     missing.size());
        for (const auto& name : missing) std::fprintf(stderr, " %s", name.c_str());
        std::fprintf(stderr, "\n(their voices keep the sound they had; the rest plays)\n");
      }
      std::printf("%s with %s: %s, %d beats of %d to a measure, %s mode\n", n.song.c_str(),
                  n.bank.c_str(), clock_text(music::A_play_endtime).c_str(), music::A_endbeat,
                  music::A_BPM, music::A_not_drum_mode == 0 ? "percussive" : "melodic");
      std::fflush(stdout);
      progress.begin_play();
    }
    if (result == kReturn) {
      ++out.plays;
      if (s.loops != 0 && out.plays >= s.loops) break;  // the pump stopped and released it
      if (s.loops != 0 && out.plays == s.loops - 1) music::A_turn_off();
      progress.begin_play();
    }
    progress.update(out.plays);
    wait_us(kPumpIntervalUs);
  }
  progress.end();  // also after the run, should it be cut short
  // On the device, what is queued for it still plays out.
  if (!s.wav && !out.stopped && out.setup == 0) {
    for (int i = 0; i < kDeviceTailMs; ++i) wait_us(1000);
  }
}

std::string bank_problem(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return "not found";
  if (!fs::is_regular_file(path, ec)) return "not a file";
  return "not a BNK bank (no bank signature)";
}

int report(const Settings& s, const Names& n, const Outcome& out, const pc::RunResult& run) {
  if (run.how == pc::RunResult::How::stopped && !out.stopped) {
    std::fprintf(stderr, "rolplay: stopped at %g modelled seconds (--max-seconds)\n",
                 s.max_seconds);
    return kTimeLimit;
  }
  if (run.how == pc::RunResult::How::fault) {
    std::fprintf(stderr, "rolplay: the machine stopped: %s\n", run.message.c_str());
    return kUnusable;
  }
  if (!out.driver) {
    std::fprintf(stderr, "rolplay: the machine has no sound driver\n");
    return kUnusable;
  }
  switch (out.setup) {
    case 0:
      break;
    case -6: {
      std::fprintf(stderr, "rolplay: no instrument bank could be used; tried:\n");
      for (const auto& path : n.banks_tried) {
        std::fprintf(stderr, "  %s: %s\n", path.string().c_str(), bank_problem(path).c_str());
      }
      if (!s.bank) std::fprintf(stderr, "  (name one with --bank BANK)\n");
      return kUnusable;
    }
    case -2:
      std::fprintf(stderr, "rolplay: %s: the song file cannot be opened\n",
                   s.song.string().c_str());
      return kUnusable;
    case -3:
      std::fprintf(stderr,
                   "rolplay: %s: cannot be read as a ROL song (cut short, damaged, or "
                   "without ticks per beat)\n",
                   s.song.string().c_str());
      return kUnusable;
    default:
      std::fprintf(stderr, "rolplay: the song's set-up failed (%d)\n", out.setup);
      return kUnusable;
  }
  if (out.stopped) {
    std::fprintf(stderr, "rolplay: interrupted\n");
    return kInterrupted;
  }
  return kOk;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Plays a ROL song with a BNK bank through the modelled PC's FM sound driver."};
  Settings s;
  app.add_option("SONG", s.song, "the ROL song")->required();
  app.add_option("--bank", s.bank,
                 "the BNK bank (default: SONG's name .BNK, else STANDARD.BNK, "
                 "beside the song)");
  app.add_option("-o,--output", s.wav, "render to this WAV file as fast as possible");
  app.add_option("--rate", s.rate_hz, "the WAV's sample rate in Hz")
      ->check(CLI::Range(8000, 192000));
  app.add_option("--loops", s.loops, "plays of the song (0: until stopped, audio device only)")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--vgm", s.vgm, "log the chip's register writes to this VGM file");
  app.add_option("--max-seconds", s.max_seconds,
                 "stop after this many modelled seconds (default: none on the device, 3600 for "
                 "a file)")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--volume", s.volume, "output gain")->check(CLI::Range(0.0, 16.0));
  CLI11_PARSE(app, argc, argv);

  if (s.loops == 0 && s.wav) {
    std::fprintf(stderr, "rolplay: --loops 0 plays until stopped, on the audio device only\n");
    return kBadUse;
  }
  if (!host::sound_driver_available()) {
    std::fprintf(stderr, "rolplay: this build has no sound driver\n");
    return kBadUse;
  }
  std::error_code ec;
  s.song = fs::absolute(s.song, ec);
  if (s.bank) *s.bank = fs::absolute(*s.bank, ec);
  if (s.song.filename().string().size() > kMaxDosName ||
      (s.bank && s.bank->filename().string().size() > kMaxDosName)) {
    std::fprintf(stderr, "rolplay: file names of at most %zu characters, please\n", kMaxDosName);
    return kBadUse;
  }
  if (is_midi(s.song)) {
    std::fprintf(stderr, "rolplay: %s is a Standard MIDI file, not a ROL song\n",
                 s.song.string().c_str());
    return kUnusable;
  }
  if (s.wav && s.max_seconds == 0) s.max_seconds = kDefaultFileSeconds;
  const Names names = choose_names(s);

  pc::MachineConfig config;
  config.drive_c = s.song.parent_path();
  if (!same_dir(names.bank_dir, config.drive_c)) config.drive_d = names.bank_dir;
  config.interactive = !s.wav;
  config.console_to_stdout = false;
  pc::Machine machine(config);

  host::SoundOptions sound_options;
  sound_options.to_device = !s.wav;
  sound_options.wav = s.wav;
  sound_options.wav_rate_hz = s.rate_hz;
  sound_options.vgm = s.vgm;
  sound_options.volume = s.volume;
  std::string error;
  auto sound = host::install_sound(machine, sound_options, error);
  if (!sound) {
    std::fprintf(stderr, "rolplay: %s\n", error.c_str());
    return kBadUse;
  }
  std::unique_ptr<host::sdl::AudioOutput> device;
  if (!s.wav) {
    device = host::sdl::AudioOutput::open(*sound, error);
    if (!device) {
      std::fprintf(stderr, "rolplay: %s (render to a file with -o FILE.wav)\n", error.c_str());
      return kBadUse;
    }
  }
  if (s.max_seconds > 0) {
    machine.set_time_limit(static_cast<std::uint64_t>(s.max_seconds * 1e9), kTimeLimit,
                           "--max-seconds");
  }

  std::signal(SIGINT, on_interrupt);
  Outcome outcome;
  Progress progress(machine, isatty(STDERR_FILENO) != 0, s.loops);
  const pc::RunResult run = machine.run([&] { play(s, names, progress, outcome); });
  progress.end();
  device.reset();
  const std::string finish_error = sound->finish();
  const int status = report(s, names, outcome, run);
  if (!finish_error.empty()) {
    std::fprintf(stderr, "rolplay: %s\n", finish_error.c_str());
    return status == kOk ? kBadUse : status;
  }
  return status;
}
