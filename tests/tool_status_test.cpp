// The tools as a user meets them: every bad command line, bad number and input that cannot be
// used gives the README's exit status and one line on standard error, never an abort; a stop
// signal during a render leaves a complete WAV, and ends every wait; a WAV to a pipe streams; a
// reader gone and a name's control bytes are told in words.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/child_exec.h"

namespace {

namespace fs = std::filesystem;

const fs::path kBin = fs::path(WALKDEMO_BINARY_DIR) / "bin";
const fs::path kData = WALKDEMO_DATA_DIR;

struct Ended {
  bool exited = false;  // rather than killed by a signal (an abort, a crash)
  int status = -1;
  int signal = 0;
  std::string err;
};

// Runs `tool` with `args` in `dir`, standard output to `out`, and collects its standard error.
Ended run(const std::string& tool, const std::vector<std::string>& args, const fs::path& dir,
          const char* out = "/dev/null") {
  int err_pipe[2];
  if (pipe(err_pipe) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) _exit(120);
    const int out_fd = open(out, O_WRONLY);
    if (out_fd < 0) _exit(121);
    dup2(out_fd, STDOUT_FILENO);
    dup2(err_pipe[1], STDERR_FILENO);
    close(err_pipe[0]);
    child_exec::run((kBin / tool).string(), args);
  }
  close(err_pipe[1]);
  Ended e;
  char buf[4096];
  for (ssize_t n; (n = read(err_pipe[0], buf, sizeof buf)) > 0;) e.err.append(buf, n);
  close(err_pipe[0]);
  int status = 0;
  waitpid(child, &status, 0);
  e.exited = WIFEXITED(status);
  e.status = e.exited ? WEXITSTATUS(status) : -1;
  e.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return e;
}

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A folder with what a user might hand the tools: a song and a bank, folders and empty files
// under their names, a copy of the game's data and broken copies of it.
class Inputs : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("tool_status_" + std::string(info->name()) + "_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::copy_file(kData / "TITLE.ROL", dir_ / "song.rol");
    fs::copy_file(kData / "STANDARD.BNK", dir_ / "STANDARD.BNK");
    for (const char* name : {"folder.rol", "folder.bnk", "nodata", "out"}) {
      fs::create_directories(dir_ / name);
    }
    std::ofstream(dir_ / "empty.rol").flush();
    std::ofstream(dir_ / "empty.bnk").flush();
    for (const char* name : {"data", "emptymap", "foldermap", "full"}) {
      fs::create_directories(dir_ / name);
      if (std::string(name) == "full") continue;
      for (const char* file : {"PALETTE.PLT", "SAMPLE.PAT", "ENG.FNT", "MAP01.MAP"}) {
        fs::copy_file(kData / file, dir_ / name / file);
      }
    }
    fs::resize_file(dir_ / "emptymap" / "MAP01.MAP", 0);
    fs::remove(dir_ / "foldermap" / "MAP01.MAP");
    fs::create_directories(dir_ / "foldermap" / "MAP01.MAP");
    fs::create_symlink("/dev/full", dir_ / "full" / "start.png");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // The names in the folder that the tools may not leave behind: temporary outputs.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(dir_)) {
      const std::string name = e.path().filename().string();
      if (name[0] == '.' || name == "x.wav" || name == "x.vgm") found.push_back(name);
    }
    return found;
  }
  fs::path dir_;
};

struct Case {
  const char* tool;
  std::vector<std::string> args;
  int status;
  const char* message;  // a part of the one line on standard error
  const char* out = "/dev/null";
};

TEST_F(Inputs, EveryMistakeEndsWithItsStatusAndOneLine) {
  const std::vector<Case> cases = {
      // Command lines and numbers: status 1.
      {"rolplay", {}, 1, "rolplay: SONG is required"},
      {"rolplay", {"song.rol", "--bogus"}, 1, "--bogus"},
      {"rolplay", {"song.rol", "-o", "x.wav", "--rate"}, 1, "rolplay: --rate: needs a value"},
      {"rolplay", {"song.rol", "--loops", "-1"}, 1, "rolplay: --loops: 0 or more, not '-1'"},
      {"rolplay", {"song.rol", "--loops", "1.5"}, 1, "--loops: a whole number, not '1.5'"},
      {"rolplay", {"song.rol", "--loops", "1e300"}, 1, "--loops: at most 100000, not '1e300'"},
      {"rolplay", {"song.rol", "-o", "x.wav", "--loops", "0"}, 1, "audio device only"},
      {"rolplay",
       {"song.rol", "-o", "x.wav", "--rate", "1e300"},
       1,
       "rolplay: --rate: from 8000 to 192000, not '1e300'"},
      {"rolplay", {"song.rol", "-o", "x.wav", "--rate", "nan"}, 1, "--rate: from 8000 to 192000"},
      {"rolplay", {"song.rol", "-o", "x.wav", "--rate", "44100.5"}, 1, "--rate: a whole number"},
      {"rolplay", {"song.rol", "--volume", "nan"}, 1, "rolplay: --volume: from 0 to 16, not 'nan'"},
      {"rolplay", {"song.rol", "--volume", "-inf"}, 1, "--volume: from 0 to 16, not '-inf'"},
      {"rolplay", {"song.rol", "--max-seconds", "1e300"}, 1, "--max-seconds: at most 604800"},
      {"rolplay", {"song.rol", "--max-seconds", "0"}, 1, "--max-seconds: more than 0, not '0'"},
      {"rolplay", {"song.rol", "--max-seconds", "inf"}, 1, "--max-seconds: more than 0"},
      {"rolplay",
       {"song.rol", "-o", "x.wav", "--max-seconds", "50000"},
       1,
       "--max-seconds: at most 44739 for a WAV at 48000 Hz"},
      {"rolplay", {"song.rol", "-o", "song.rol"}, 1, "song.rol: -o names the song of this run"},
      {"rolplay", {"song.rol", "-o", "x.wav", "--vgm", "STANDARD.BNK"}, 1, "names the bank"},
      // Inputs and outputs that cannot be used: status 2.
      {"rolplay", {"missing.rol", "-o", "x.wav"}, 2, "rolplay: missing.rol: not found"},
      {"rolplay", {"folder.rol", "-o", "x.wav"}, 2, "rolplay: folder.rol: is a folder"},
      {"rolplay", {"empty.rol", "-o", "x.wav"}, 2, "rolplay: empty.rol: empty"},
      {"rolplay", {"/dev/null", "-o", "x.wav"}, 2, "/dev/null: not a regular file"},
      {"rolplay",
       {"song.rol", "--bank", "missing.bnk", "-o", "x.wav"},
       2,
       "missing.bnk: not found"},
      {"rolplay",
       {"song.rol", "--bank", "folder.bnk", "-o", "x.wav"},
       2,
       "folder.bnk: is a folder"},
      {"rolplay", {"song.rol", "--bank", "empty.bnk", "-o", "x.wav"}, 2, "empty.bnk: empty"},
      {"rolplay",
       {"song.rol", "-o", "folder.rol"},
       2,
       "folder.rol: cannot be written: is a folder"},
      {"rolplay", {"song.rol", "-o", "x.wav", "--vgm", "out"}, 2, "out: cannot be written"},
      {"rolplay", {"song.rol", "-o", "/dev/full"}, 2, "/dev/full"},
      {"rolinfo", {}, 1, "rolinfo: SONG is required"},
      {"rolinfo", {"song.rol", "--bogus"}, 1, "--bogus"},
      {"rolinfo", {"song.rol", "--bank"}, 1, "rolinfo: --bank: needs a value"},
      {"rolinfo", {"missing.rol"}, 2, "rolinfo: missing.rol: not found"},
      {"rolinfo", {"folder.rol"}, 2, "rolinfo: folder.rol: is a folder"},
      {"rolinfo", {"empty.rol"}, 2, "rolinfo: empty.rol: empty"},
      {"rolinfo", {"song.rol", "--bank", "missing.bnk"}, 2, "rolinfo: missing.bnk: not found"},
      {"rolinfo", {"song.rol", "--bank", "folder.bnk"}, 2, "rolinfo: folder.bnk: is a folder"},
      {"rolinfo", {"song.rol", "--bank", "empty.bnk"}, 2, "rolinfo: empty.bnk: empty"},
      {"rolinfo", {"song.rol"}, 2, "rolinfo: standard output: cannot be written", "/dev/full"},
      {"gamepreview", {}, 1, "gamepreview: DATA_DIR is required"},
      {"gamepreview", {"data"}, 1, "gamepreview: OUT_DIR is required"},
      {"gamepreview", {"data", "out", "0"}, 1, "gamepreview: SCALE: from 1 to 8, not '0'"},
      {"gamepreview", {"data", "out", "nan"}, 1, "SCALE: from 1 to 8, not 'nan'"},
      {"gamepreview", {"data", "out", "1.5"}, 1, "SCALE: a whole number, not '1.5'"},
      {"gamepreview", {"data", "out", "2", "3"}, 1, "3"},
      {"gamepreview", {"missing", "out"}, 2, "gamepreview: missing: not found"},
      {"gamepreview", {"song.rol", "out"}, 2, "gamepreview: song.rol: not a folder"},
      {"gamepreview", {"nodata", "out"}, 2, "gamepreview: nodata/PALETTE.PLT: not found"},
      {"gamepreview", {"emptymap", "out"}, 2, "gamepreview: emptymap/MAP01.MAP: empty"},
      {"gamepreview", {"foldermap", "out"}, 2, "foldermap/MAP01.MAP: is a folder"},
      {"gamepreview", {"data", "song.rol"}, 2, "gamepreview: song.rol: not a folder"},
      {"gamepreview", {"data", "/dev/full"}, 2, "gamepreview: /dev/full: not a folder"},
      {"gamepreview", {"data", "full"}, 2, "full/start.png: cannot be written: no space left"},
  };
  const std::string song = file_text(dir_ / "song.rol");
  for (const Case& c : cases) {
    std::string line = c.tool;
    for (const auto& a : c.args) line += " " + a;
    const Ended e = run(c.tool, c.args, dir_, c.out);
    ASSERT_TRUE(e.exited) << line << ": killed by signal " << e.signal;
    EXPECT_EQ(e.status, c.status) << line << "\n" << e.err;
    EXPECT_EQ(std::count(e.err.begin(), e.err.end(), '\n'), 1) << line << "\n" << e.err;
    EXPECT_EQ(e.err.rfind(std::string(c.tool) + ": ", 0), 0u) << line << "\n" << e.err;
    EXPECT_NE(e.err.find(c.message), std::string::npos) << line << "\n" << e.err;
    EXPECT_LT(e.err.size(), 160u) << line << "\n" << e.err;
  }
  EXPECT_EQ(file_text(dir_ / "song.rol"), song);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(Inputs, HelpGoesToStandardOutputWithStatusZero) {
  for (const char* tool : {"rolplay", "rolinfo", "gamepreview"}) {
    const Ended e = run(tool, {"--help"}, dir_);
    EXPECT_TRUE(e.exited) << tool;
    EXPECT_EQ(e.status, 0) << tool;
    EXPECT_EQ(e.err, "") << tool;
  }
  // --max-seconds says what it takes; 0 is refused rather than meaning "none".
  const fs::path help = dir_ / "help.txt";
  std::ofstream(help).flush();
  EXPECT_EQ(run("rolplay", {"--help"}, dir_, help.c_str()).status, 0);
  EXPECT_NE(file_text(help).find("more than 0"), std::string::npos) << file_text(help);
}

// An output named /dev/stdout, with standard output a file, gets the same bytes as a named
// file; the lines the tool would print there go to standard error instead.
TEST_F(Inputs, AnOutputOnStandardOutputKeepsTheToolsOwnLinesOffIt) {
  const std::string script = (fs::path(WALKDEMO_SOURCE_DIR) / "tests/scripts/demo.script").string();
  struct Case {
    const char* tool;
    std::vector<std::string> to_stdout, to_file;
    const char* said;  // a line that now goes to stderr
  };
  const std::vector<Case> cases = {
      {"rolplay",
       {"song.rol", "-o", "/dev/stdout", "--max-seconds", "1"},
       {"song.rol", "-o", "file.out", "--max-seconds", "1"},
       "song.rol with STANDARD.BNK: 1:28"},
      {"rolplay",
       {"song.rol", "-o", "x.wav", "--vgm", "/dev/stdout", "--max-seconds", "1"},
       {"song.rol", "-o", "x.wav", "--vgm", "file.out", "--max-seconds", "1"},
       "song.rol with STANDARD.BNK: 1:28"},
      {"walkdemo",
       {"--headless", "--script", script, "--data", "data", "--wav", "/dev/stdout"},
       {"--headless", "--script", script, "--data", "data", "--wav", "file.out"},
       "BYTES FREE"},
  };
  for (const Case& c : cases) {
    std::string words = c.tool;
    for (const auto& w : c.to_stdout) words += " " + w;
    SCOPED_TRACE(words);
    const fs::path out = dir_ / "stdout.out";
    std::ofstream(out).flush();
    const Ended piped = run(c.tool, c.to_stdout, dir_, out.c_str());
    const Ended named = run(c.tool, c.to_file, dir_);
    EXPECT_EQ(piped.status, named.status) << piped.err;
    const std::string bytes = file_text(out);
    EXPECT_GT(bytes.size(), 44u);
    EXPECT_TRUE(bytes == file_text(dir_ / "file.out")) << c.tool;
    EXPECT_NE(piped.err.find(c.said), std::string::npos) << piped.err;
    EXPECT_EQ(bytes.find(c.said), std::string::npos);
  }
}

// Reads a WAV's two size fields against its length: a file cut off mid-render has a header that
// says fewer bytes than it holds.
struct WavSizes {
  std::uint64_t file = 0;
  std::uint32_t riff = 0;  // the bytes after the first 8
  std::uint32_t data = 0;  // the bytes after the 44-byte header
};

WavSizes wav_sizes(const fs::path& path) {
  const std::string b = file_text(path);
  WavSizes s;
  s.file = b.size();
  if (b.size() >= 44) {
    std::memcpy(&s.riff, b.data() + 4, 4);
    std::memcpy(&s.data, b.data() + 40, 4);
  }
  return s;
}

// Starts rolplay rendering twenty plays of song.rol in `dir` to x.wav and x.vgm (several
// seconds), standard error thrown away, and returns once it has printed its first line, which
// goes to `first_line` (the render is under way); `out_fd` is the read end of its standard
// output, to be closed once the test is done with the process.
pid_t start_long_render(const fs::path& dir, std::string& first_line, int& out_fd) {
  int out_pipe[2];
  if (pipe(out_pipe) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) _exit(120);
    dup2(out_pipe[1], STDOUT_FILENO);
    close(out_pipe[0]);
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, STDERR_FILENO);
    const std::string tool = (kBin / "rolplay").string();
    execl(tool.c_str(), tool.c_str(), "song.rol", "--loops", "20", "-o", "x.wav", "--vgm", "x.vgm",
          static_cast<char*>(nullptr));
    _exit(122);
  }
  close(out_pipe[1]);
  char c = 0;
  while (read(out_pipe[0], &c, 1) == 1 && c != '\n') first_line += c;
  out_fd = out_pipe[0];
  return child;
}

TEST_F(Inputs, AStopSignalDuringARenderCompletesWhatWasRendered) {
  for (const int signo : {SIGINT, SIGTERM, SIGHUP}) {
    std::string first_line;
    int out_fd = -1;
    const pid_t child = start_long_render(dir_, first_line, out_fd);
    ASSERT_NE(first_line.find("song.rol with STANDARD.BNK"), std::string::npos) << first_line;
    kill(child, signo);
    close(out_fd);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << strsignal(signo);
    EXPECT_EQ(WEXITSTATUS(status), 128 + signo);
    const WavSizes wav = wav_sizes(dir_ / "x.wav");
    EXPECT_GT(wav.file, 44u) << strsignal(signo);
    EXPECT_EQ(wav.riff, wav.file - 8) << strsignal(signo);
    EXPECT_EQ(wav.data, wav.file - 44) << strsignal(signo);
    EXPECT_EQ(file_text(dir_ / "x.vgm").substr(0, 4), "Vgm ") << strsignal(signo);
    fs::remove(dir_ / "x.wav");
    fs::remove(dir_ / "x.vgm");
    EXPECT_EQ(leftovers(), std::vector<std::string>{}) << strsignal(signo);
  }
}

// A second stop signal ends a render at once: the temporary files are removed, the targets keep
// what they held. The two signals go out back to back; either may be the one the process dies
// of (the second can land inside the first one's handler, before that has counted it).
TEST_F(Inputs, ASecondStopSignalDuringARenderLeavesTheTargetsAsTheyWere) {
  for (const auto& [first, second] : {std::pair{SIGINT, SIGTERM}, std::pair{SIGHUP, SIGTERM}}) {
    std::ofstream(dir_ / "x.wav") << "the old file";
    std::string first_line;
    int out_fd = -1;
    const pid_t child = start_long_render(dir_, first_line, out_fd);
    ASSERT_NE(first_line.find("song.rol with STANDARD.BNK"), std::string::npos) << first_line;
    kill(child, first);
    kill(child, second);
    close(out_fd);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << strsignal(first) << " " << status;
    EXPECT_TRUE(WTERMSIG(status) == first || WTERMSIG(status) == second) << WTERMSIG(status);
    EXPECT_EQ(file_text(dir_ / "x.wav"), "the old file") << strsignal(first);
    EXPECT_FALSE(fs::exists(dir_ / "x.vgm")) << strsignal(first);
    fs::remove(dir_ / "x.wav");
    EXPECT_EQ(leftovers(), std::vector<std::string>{}) << strsignal(first);
  }
}

// How a tool's standard output is given to it by run_piped().
enum class Stdout {
  kept,     // a pipe, read whole
  drained,  // a pipe, read and thrown away
  closed,   // a pipe whose reader has gone
};

struct Piped {
  Ended ended;
  std::string out;
  long peak_rss_kb = 0;
};

// Runs `tool` in `dir` with standard output a pipe, and collects standard error and what
// getrusage says of its peak memory.
Piped run_piped(const std::string& tool, const std::vector<std::string>& args, const fs::path& dir,
                Stdout how) {
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return {};
  if (how == Stdout::closed) close(out_pipe[0]);
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) _exit(120);
    dup2(out_pipe[1], STDOUT_FILENO);
    dup2(err_pipe[1], STDERR_FILENO);
    child_exec::run((kBin / tool).string(), args);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  Piped p;
  std::vector<pollfd> fds = {{err_pipe[0], POLLIN, 0}};
  if (how != Stdout::closed) fds.push_back({out_pipe[0], POLLIN, 0});
  std::vector<char> buf(1 << 16);
  for (std::size_t open_fds = fds.size(); open_fds > 0;) {
    if (poll(fds.data(), fds.size(), -1) < 0) break;
    for (auto& f : fds) {
      if (f.fd < 0 || f.revents == 0) continue;
      const ssize_t n = read(f.fd, buf.data(), buf.size());
      if (n <= 0) {
        close(f.fd);
        f.fd = -1;
        --open_fds;
      } else if (f.fd == err_pipe[0]) {
        p.ended.err.append(buf.data(), n);
      } else if (how == Stdout::kept) {
        p.out.append(buf.data(), n);
      }
    }
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  p.ended.exited = WIFEXITED(status);
  p.ended.status = p.ended.exited ? WEXITSTATUS(status) : -1;
  p.ended.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  p.peak_rss_kb = usage.ru_maxrss;
  return p;
}

std::uint32_t u32_at(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  if (b.size() >= at + 4) std::memcpy(&v, b.data() + at, 4);
  return v;
}

// The tools that make WAV files, each with the command that writes one to OUT.
struct WavTool {
  const char* tool;
  std::vector<std::string> args;  // "OUT" stands for the output
};

std::vector<std::string> with_output(const WavTool& t, const std::string& out) {
  std::vector<std::string> args = t.args;
  std::replace(args.begin(), args.end(), std::string("OUT"), out);
  return args;
}

class Streams : public Inputs {
 protected:
  void SetUp() override {
    Inputs::SetUp();
    std::ofstream(dir_ / "empty.script").flush();
    // A register log for fmrender: five seconds of the song.
    const Ended made = run(
        "rolplay", {"song.rol", "-o", "log.wav", "--vgm", "log.vgm", "--max-seconds", "5"}, dir_);
    ASSERT_EQ(made.status, 3) << made.err;
  }
  const std::vector<WavTool> tools_ = {
      {"walkdemo",
       {"--headless", "--script", "empty.script", "--wav", "OUT", "--max-seconds", "3"}},
      {"rolplay", {"song.rol", "-o", "OUT", "--max-seconds", "3"}},
      {"fmrender", {"log.vgm", "-o", "OUT"}},
  };
};

// A WAV to a pipe ("-" or /dev/stdout) is the file's bytes with sizes that say "unknown length"
// (all ones), written as it is made; "-" with standard output a file is the file itself.
TEST_F(Streams, AWavToAPipeIsTheFilesBytesWithAnUnknownLength) {
  for (const WavTool& t : tools_) {
    SCOPED_TRACE(t.tool);
    const Ended named = run(t.tool, with_output(t, "named.wav"), dir_);
    const std::string file = file_text(dir_ / "named.wav");
    ASSERT_GT(file.size(), 44u) << named.err;
    for (const char* out : {"-", "/dev/stdout"}) {
      const Piped piped = run_piped(t.tool, with_output(t, out), dir_, Stdout::kept);
      EXPECT_EQ(piped.ended.status, named.status) << out << ": " << piped.ended.err;
      ASSERT_EQ(piped.out.size(), file.size()) << out;
      EXPECT_EQ(u32_at(piped.out, 4), 0xFFFFFFFFu) << out;
      EXPECT_EQ(u32_at(piped.out, 40), 0xFFFFFFFFu) << out;
      std::string sized = piped.out;
      sized.replace(4, 4, file, 4, 4);
      sized.replace(40, 4, file, 40, 4);
      EXPECT_TRUE(sized == file) << out;
    }
    const fs::path redirected = dir_ / "redirected.wav";
    std::ofstream(redirected).flush();
    run(t.tool, with_output(t, "-"), dir_, redirected.c_str());
    EXPECT_TRUE(file_text(redirected) == file);
  }
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// An hour of modelled time to a pipe: 57.6 MB of WAV at 8000 Hz, in memory only a block at a
// time. (ASan's quarantine of freed memory is turned off: the peak is then the program's own.)
TEST_F(Streams, ALongRenderToAPipeHoldsLittleMemory) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string kept = asan ? asan : "";
  setenv("ASAN_OPTIONS", (kept.empty() ? "" : kept + ":").append("quarantine_size_mb=0").c_str(),
         1);
  const Piped piped = run_piped("walkdemo",
                                {"--headless", "--script", "empty.script", "--wav", "/dev/stdout",
                                 "--max-seconds", "3600", "--rate", "8000"},
                                dir_, Stdout::drained);
  if (asan) {
    setenv("ASAN_OPTIONS", kept.c_str(), 1);
  } else {
    unsetenv("ASAN_OPTIONS");
  }
  EXPECT_EQ(piped.ended.status, 3) << piped.ended.err;
  EXPECT_LT(piped.peak_rss_kb, 48 * 1024);
}

// A pipe whose reader has gone is an output that cannot be written: status 2 and the words
// for it, never a silent death by SIGPIPE.
TEST_F(Streams, AReaderGoneIsToldInWordsWithStatusTwo) {
  std::ofstream(dir_ / "song.roltxt") << "voice 0\n notes C4\n";
  const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
      {"walkdemo", {"--headless", "--script", "empty.script", "--wav", "-"}},
      {"rolplay", {"song.rol", "-o", "/dev/stdout", "--max-seconds", "3"}},
      {"fmrender", {"log.vgm", "-o", "-"}},
      {"rolmidi", {"song.rol", "-o", "-"}},
      {"rolinfo", {"song.rol"}},
      {"rolc", {"song.roltxt", "-o", "-"}},
  };
  for (const auto& [tool, args] : cases) {
    const Piped piped = run_piped(tool, args, dir_, Stdout::closed);
    ASSERT_TRUE(piped.ended.exited) << tool << ": killed by signal " << piped.ended.signal;
    EXPECT_EQ(piped.ended.status, 2) << tool << "\n" << piped.ended.err;
    EXPECT_NE(piped.ended.err.find(std::string(tool) + ": "), std::string::npos) << tool;
    EXPECT_NE(piped.ended.err.find("cannot be written: the reader has gone (broken pipe)"),
              std::string::npos)
        << tool << "\n"
        << piped.ended.err;
  }
}

// A file's name with control bytes (ESC, BEL) and a byte above 7Eh reaches the terminal as
// \xNN, in every tool's message.
TEST_F(Streams, ControlBytesOfNamesAreShownEscaped) {
  const std::string name = "a\x1B[2J\x07\xFF";
  const std::string shown = "a\\x1B[2J\\x07\\xFF";
  const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
      {"fmrender", {name, "-o", "x.wav"}},
      {"fmrender", {"log.vgm", "-o", name + "/x.wav"}},
      {"rolc", {name, "-o", "x.rol"}},
      {"bnkc", {name, "-o", "x.bnk"}},
      {"walkdemo", {"--headless", "--script", name}},
      {"walkdemo", {"--headless", "--script", "empty.script", "--wav", name + "/x.wav"}},
      {"rolmidi", {name, "-o", "x.rol"}},
  };
  for (const auto& [tool, args] : cases) {
    const Ended e = run(tool, args, dir_);
    EXPECT_EQ(e.status, 2) << tool << "\n" << e.err;
    EXPECT_NE(e.err.find(shown), std::string::npos) << tool << "\n" << e.err;
    EXPECT_TRUE(
        std::none_of(e.err.begin(), e.err.end() - 1,
                     [](char c) { return c < 0x20 || static_cast<unsigned char>(c) > 0x7E; }))
        << tool << "\n"
        << e.err;
  }
}

// How a tool waits in the stop-signal cases below.
enum class Wait {
  output_stuck,  // its output FIFO has a reader that never reads
  no_reader,     // its output FIFO has no reader
  no_writer,     // its input FIFO has no writer
};

struct WaitCase {
  const char* tool;
  std::vector<std::string> args;  // out.fifo and in.fifo are the FIFOs
  Wait wait;
  std::vector<int> signals;  // sent in turn; it ends with 128 + one of them
};

// The README's promise in every state of a tool: a first stop signal asks for an orderly end,
// a second ends at once; a signal during a wait for a FIFO ends the tool with 128 + N.
TEST_F(Streams, StopSignalsEndEveryWait) {
  using namespace std::chrono_literals;
  const std::vector<std::string> walk = {"--headless", "--script", "empty.script"};
  auto walkdemo = [&walk](std::vector<std::string> more) {
    more.insert(more.begin(), walk.begin(), walk.end());
    return more;
  };
  const std::vector<WaitCase> cases = {
      // The reader never reads: the run blocks on the writer, or (a short run) its end does.
      {"walkdemo",
       walkdemo({"--wav", "out.fifo", "--max-seconds", "3600"}),
       Wait::output_stuck,
       {SIGTERM, SIGINT}},
      {"walkdemo",
       walkdemo({"--wav", "out.fifo", "--max-seconds", "5"}),
       Wait::output_stuck,
       {SIGTERM, SIGHUP}},
      {"rolplay", {"song.rol", "-o", "out.fifo"}, Wait::output_stuck, {SIGINT, SIGTERM}},
      {"fmrender", {"log.vgm", "-o", "out.fifo"}, Wait::output_stuck, {SIGHUP, SIGINT}},
      // No reader or no writer: one signal ends the wait.
      {"walkdemo", walkdemo({"--wav", "out.fifo"}), Wait::no_reader, {SIGTERM}},
      {"walkdemo", {"--headless", "--script", "in.fifo"}, Wait::no_writer, {SIGINT}},
      {"rolplay", {"song.rol", "-o", "out.fifo"}, Wait::no_reader, {SIGHUP}},
      {"fmrender", {"log.vgm", "-o", "out.fifo"}, Wait::no_reader, {SIGTERM}},
      {"fmrender", {"in.fifo", "-o", "x.wav"}, Wait::no_writer, {SIGINT}},
      {"rolmidi", {"song.rol", "-o", "out.fifo"}, Wait::no_reader, {SIGTERM}},
      {"rolmidi", {"in.fifo", "-o", "x.rol"}, Wait::no_writer, {SIGHUP}},
  };
  for (const WaitCase& c : cases) {
    std::string line = c.tool;
    for (const auto& a : c.args) line += " " + a;
    SCOPED_TRACE(line);
    for (const char* fifo : {"out.fifo", "in.fifo"}) {
      fs::remove(dir_ / fifo);
      ASSERT_EQ(mkfifo((dir_ / fifo).c_str(), 0600), 0);
    }
    const int reader = c.wait == Wait::output_stuck
                           ? open((dir_ / "out.fifo").c_str(), O_RDONLY | O_NONBLOCK)
                           : -1;
    const pid_t child = fork();
    if (child == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(120);
      const int null_fd = open("/dev/null", O_RDWR);
      dup2(null_fd, STDOUT_FILENO);
      dup2(null_fd, STDERR_FILENO);
      child_exec::run((kBin / c.tool).string(), c.args);
    }
    // Into the wait: the reader's pipe filled and no longer taking more, or a moment for the
    // tool to start.
    if (reader >= 0) {
      int queued = 0;
      int steady = 0;  // looks that found the same bytes waiting
      for (int i = 0; i < 400 && steady < 4; ++i) {
        std::this_thread::sleep_for(50ms);
        int now = 0;
        ioctl(reader, FIONREAD, &now);
        steady = now > 0 && now == queued ? steady + 1 : 0;
        queued = now;
      }
      EXPECT_EQ(steady, 4) << queued << " bytes waiting";
    } else {
      std::this_thread::sleep_for(300ms);
    }
    for (std::size_t i = 0; i < c.signals.size(); ++i) {
      if (i > 0) std::this_thread::sleep_for(100ms);
      kill(child, c.signals[i]);
    }
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 100 && done == 0; ++i) {
      done = waitpid(child, &status, WNOHANG);
      if (done == 0) std::this_thread::sleep_for(10ms);
    }
    if (done == 0) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      ADD_FAILURE() << "still running a second after the last signal";
    } else {
      const int shell_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      bool expected = false;
      for (const int signo : c.signals) expected = expected || shell_status == 128 + signo;
      EXPECT_TRUE(expected) << "ended with " << shell_status;
    }
    if (reader >= 0) close(reader);
  }
  for (const char* fifo : {"out.fifo", "in.fifo"}) fs::remove(dir_ / fifo);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

}  // namespace
