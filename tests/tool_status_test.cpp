// rolplay, rolinfo and gamepreview as a user meets them: every bad command line, bad number and
// input that cannot be used gives the README's exit status and one line on standard error,
// never an abort; a stop signal during a render leaves a complete WAV.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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
    std::vector<std::string> words = {(kBin / tool).string()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(122);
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

}  // namespace
