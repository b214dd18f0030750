// The programs' shared edge: one-line option errors, inputs refused in words, and outputs that
// are complete or untouched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <stdexcept>

#include "shell/files.h"
#include "shell/options.h"
#include "shell/output_file.h"
#include "shell/status.h"
#include "shell/stop_signals.h"

namespace fs = std::filesystem;

namespace {

// Gives each test on the disk an empty folder of its own, removed afterwards. The process id and
// the test's name are both in the folder's name, so tests run at the same time in separate
// processes don't share one.
class Folder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("shell_test_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that died before TearDown can leave a folder of this name behind; its files would
    // upset the counts of entries().
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path put(const std::string& name, const std::string& text) {
    // The unnamed stream is closed at the end of this statement, so the text is in the file before
    // the path is returned.
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return dir_ / name;
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Counts what stands directly in the folder, names with a leading dot included, so a temporary
  // file left beside a target shows up as one entry too many.
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }
  fs::path dir_;
};

struct Parsed {
  // Empty when shell::parse lets the program go on; otherwise the status to end with.
  std::optional<int> status;
  std::string err;
  double value = -1;
};

// Runs one command line through an app whose one option is --volume, keeping what goes to standard
// error. The arguments are taken by value because the program's name is put in front of them.
Parsed parse_volume(std::vector<std::string> args, const CLI::Validator& check) {
  CLI::App app{"test", "tool"};
  Parsed p;
  app.add_option("--volume", p.value)->check(check);
  args.insert(args.begin(), "tool");
  std::vector<const char*> argv;
  argv.reserve(args.size() + 1);
  // The pointers lead into the strings of args, so args must not change from here until the parse
  // is over.
  for (auto& a : args) argv.push_back(a.c_str());
  ::testing::internal::CaptureStderr();
  p.status = shell::parse(app, static_cast<int>(argv.size()), argv.data());
  p.err = ::testing::internal::GetCapturedStderr();
  return p;
}

TEST(ShellOptions, NumbersAreWrittenAsAUserWritesThem) {
  // The texts are those of printf's %g with its six digits: 768000 still fits, while 1e6 needs a
  // seventh and turns to an exponent.
  const std::pair<double, const char*> cases[] = {
      {8000, "8000"}, {768000, "768000"}, {0, "0"}, {-3, "-3"}, {0.5, "0.5"}, {1e6, "1e+06"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(shell::number_text(value), text);
}

TEST(ShellOptions, NumbersOutsideTheirUseAreRefusedInOneShortLine) {
  struct Case {
    const char* text;
    const char* message_part;
  };
  // nan is neither below 0 nor above 4, so a check that only looks for values outside the bounds
  // would let it pass. 2x begins with a good number and must still be refused as a whole.
  for (const Case c :
       {Case{"nan", "from 0 to 4, not 'nan'"}, Case{"inf", "not 'inf'"}, Case{"-inf", "not '-inf'"},
        Case{"1e300", "from 0 to 4"}, Case{"-0.5", "from 0 to 4"}, Case{"2x", "not '2x'"}}) {
    const Parsed p = parse_volume({"--volume", c.text}, shell::range(0, 4));
    EXPECT_EQ(p.status, shell::kBadUse) << c.text;
    EXPECT_NE(p.err.find(c.message_part), std::string::npos) << p.err;
    // rfind from position 0 can match only at the start, so this asks for the prefix and not for
    // the words anywhere in the text.
    EXPECT_EQ(p.err.rfind("tool: ", 0), 0u) << p.err;
    EXPECT_EQ(std::count(p.err.begin(), p.err.end(), '\n'), 1) << p.err;
    EXPECT_LT(p.err.size(), 120u) << p.err;
  }
  const Parsed ok = parse_volume({"--volume", "2.5"}, shell::range(0, 4));
  // An accepted value leaves the status empty, which is how a main knows to carry on.
  EXPECT_FALSE(ok.status);
  EXPECT_EQ(ok.value, 2.5);
}

TEST(ShellOptions, LowerBoundsReadAsAPersonWritesThem) {
  EXPECT_NE(parse_volume({"--volume", "-1"}, shell::at_least(0)).err.find("0 or more, not '-1'"),
            std::string::npos);
  // above() leaves out its lower bound but has an upper one as well: 0 itself is refused here, and
  // 1e300 below is refused for the other end.
  EXPECT_NE(parse_volume({"--volume", "0"}, shell::above(0, 1e6)).err.find("more than 0"),
            std::string::npos);
  EXPECT_NE(parse_volume({"--volume", "1e300"}, shell::above(0, 1e6)).err.find("at most 1e+06"),
            std::string::npos);
  // 1e-300 is more than zero yet under the bound of 1e-3, which the message has to write as 0.001.
  EXPECT_NE(parse_volume({"--volume", "1e-300"}, shell::range(1e-3, 1e3)).err.find("0.001"),
            std::string::npos);
  EXPECT_NE(parse_volume({"--volume", "1"}, shell::range(8000, 192000))
                .err.find("from 8000 to 192000, not '1'"),
            std::string::npos);
  // A missing value is named as such, without the option's type and checks.
  EXPECT_NE(
      parse_volume({"--volume"}, shell::range(0, 4)).err.find("tool: --volume: needs a value ("),
      std::string::npos);
}

TEST(ShellOptions, MistakesGiveStatusOneAndHelpGivesZero) {
  EXPECT_EQ(parse_volume({"--nonsense"}, shell::range(0, 4)).status, shell::kBadUse);
  EXPECT_EQ(parse_volume({"--volume"}, shell::range(0, 4)).status, shell::kBadUse);
  // A mistyped option is reported before a missing required argument.
  CLI::App app{"test", "tool"};
  std::string input;
  // With INPUT required and not given, the command line below holds two mistakes at once. The
  // whole text is compared, so a word about the missing INPUT would fail the test.
  app.add_option("INPUT", input)->required();
  const char* argv[] = {"tool", "--bogus"};
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(shell::parse(app, 2, argv), shell::kBadUse);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tool: unknown option --bogus (see --help)\n");
  CLI::App commands{"test", "tool"};
  commands.add_subcommand("palette", "")->add_option("FILE")->required();
  commands.require_subcommand(1);
  // Both the mistyped command and the x after it are unknown to the app; the message names the
  // first alone.
  const char* mistyped[] = {"tool", "palete", "x"};
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(shell::parse(commands, 3, mistyped), shell::kBadUse);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tool: unknown command palete (see --help)\n");
  ::testing::internal::CaptureStdout();
  // Help goes to standard output, which is captured here, while parse_volume captures standard
  // error inside. The two captures can overlap because they are of different streams.
  EXPECT_EQ(parse_volume({"--help"}, shell::range(0, 4)).status, shell::kDone);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("--volume"), std::string::npos);
}

// A mistyped option is told the one option near it, and only when one alone is near.
TEST(ShellOptions, AMistypedOptionIsToldTheOneNearIt) {
  struct Case {
    std::vector<std::string> args;
    std::string hint;  // what stands before " (see --help)", or "" for no hint
  };
  // In the tie, --bark is one letter from --bank (r for n) and one from --bars (k for s), so
  // neither is offered.
  const std::vector<Case> cases = {
      {{"--bnak", "b", "song"}, "; did you mean --bank?"},  // two letters swapped
      {{"song", "--ban", "b"}, "; did you mean --bank?"},   // a letter dropped
      {{"-bank", "b", "song"}, "; did you mean --bank?"},   // one dash
      {{"song", "--lops=3"}, "; did you mean --loops?"},    // with its value
      {{"--bnak"}, "; did you mean --bank?"},               // and the input missing
      {{"song", "--bark"}, ""},                             // --bank and --bars both as near
      {{"song", "--ba"}, ""},                               // too short to guess
      {{"song", "--nonsense"}, ""},
      {{"song", "--loops", "x"}, ""},  // a bad value, not a mistyped option
  };
  for (const Case& c : cases) {
    CLI::App app{"test", "tool"};
    std::string input, bank;
    int loops = 0;
    bool bars = false;
    // Required, so that the case of --bnak alone has a missing input as well and still has to get
    // its hint.
    app.add_option("INPUT", input)->required();
    app.add_option("--bank", bank);
    app.add_flag("--bars", bars);
    app.add_option("--loops", loops);
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "tool");
    std::vector<const char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& a : args) argv.push_back(a.c_str());
    ::testing::internal::CaptureStderr();
    const auto status = shell::parse(app, static_cast<int>(argv.size()), argv.data());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, shell::kBadUse) << args[1];
    const std::string tail = c.hint + " (see --help)\n";
    // Only the end is compared, since the words before the hint differ from case to case. A
    // message shorter than the tail is compared whole: the subtraction would wrap round and substr
    // would throw.
    EXPECT_EQ(err.size() >= tail.size() ? err.substr(err.size() - tail.size()) : err, tail) << err;
    // A message with a hint also ends in " (see --help)", so the tail alone can't show an unwanted
    // hint in the cases that expect none.
    EXPECT_EQ(err.find("did you mean") != std::string::npos, !c.hint.empty()) << err;
  }
}

// What reaches the catch at the edge of a main is told in one line, in words where it can be,
// and ends the tool with status 2.
TEST(ShellStatus, AnExceptionAtTheEdgeOfAMainIsOneLineAndStatusTwo) {
  const struct {
    // The throw is wrapped in a function so that it happens inside the try below and not while the
    // table is built.
    std::function<void()> fault;
    const char* says;
  } cases[] = {
      {[] { throw std::bad_alloc(); }, "tool: out of memory\n"},
      {[] { throw std::runtime_error("a fault of the library"); },
       "tool: a fault of the library\n"},
      {[] { throw 7; }, "tool: an unexpected failure\n"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    int status = -1;
    try {
      c.fault();
    } catch (...) {
      // The call gets only the tool's name and has to learn the rest from the exception being
      // handled, so it must stay inside the catch block. The thrown 7 has no what() and gets the
      // general words.
      status = shell::unexpected_failure("tool");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.says);
    EXPECT_EQ(status, shell::kUnusable) << c.says;
  }
}

TEST_F(Folder, InputsThatCannotBeReadAreNamedWithTheirFault) {
  std::string error;
  EXPECT_FALSE(shell::read_input(dir_, 100, error));
  EXPECT_EQ(error, dir_.string() + ": is a folder");
  EXPECT_FALSE(shell::read_input(dir_ / "none", 100, error));
  EXPECT_EQ(error, (dir_ / "none").string() + ": not found");
  // One byte past the bound of 100 given below.
  const auto big = put("big", std::string(101, 'x'));
  EXPECT_FALSE(shell::read_input(big, 100, error));
  EXPECT_NE(error.find("longer than 100 bytes"), std::string::npos);
  const auto empty = put("empty", "");
  const auto bytes = shell::read_input(empty, 100, error);
  // An empty file is an input that was read: the result is set and holds no bytes, unlike the
  // unset result of a failure.
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(bytes->empty());
  // A FIFO is read to its end, within the same bound.
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO to read waits for a writer, so another process has to write it. Its stream
  // closes at the end of the statement, which gives the reader its end of file.
  const pid_t child = fork();
  if (child == 0) {
    std::ofstream(fifo) << "abc";
    // _exit leaves at once, without the exit handlers and the buffered output that the child has
    // copied from the test program.
    _exit(0);
  }
  const auto piped = shell::read_input(fifo, 100, error);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(piped) << error;
  EXPECT_EQ(std::string(piped->begin(), piped->end()), "abc");
}

TEST_F(Folder, SameFileSeesThroughLinks) {
  const auto song = put("song.rol", "x");
  fs::create_symlink(song, dir_ / "link.rol");
  EXPECT_TRUE(shell::same_file(dir_ / "link.rol", song));
  EXPECT_TRUE(shell::same_file(dir_ / "." / "song.rol", song));
  // new.wav doesn't exist, as with an output not yet made; the answer is then no, without an
  // exception.
  EXPECT_FALSE(shell::same_file(dir_ / "new.wav", song));
}

TEST_F(Folder, AnOutputReplacesItsTargetOnlyWhenComplete) {
  const auto target = put("keep.wav", "old");
  // A mode unlike the 0644 that a new file commonly gets, so that a replacement which lost the
  // target's mode would be noticed.
  chmod(target.c_str(), 0640);
  std::string error;
  {
    auto out = shell::OutputFile::open(target, error);
    ASSERT_TRUE(out) << error;
    // Not direct: the bytes gather in a temporary file, and commit puts that in the target's
    // place.
    EXPECT_FALSE(out->direct());
    ASSERT_TRUE(out->write("new", 3, error));
    EXPECT_EQ(read(target), "old");  // untouched while it is being written
    ASSERT_TRUE(out->commit(error)) << error;
  }
  EXPECT_EQ(read(target), "new");
  struct stat st {};
  stat(target.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // The target alone is left; the temporary file is gone once it has taken the target's name.
  EXPECT_EQ(entries(), 1u);
  {
    // This output goes out of scope without a commit, and its destructor has to remove the
    // temporary file.
    auto out = shell::OutputFile::open(target, error);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->write("partial", 7, error));
  }  // abandoned: a failure
  EXPECT_EQ(read(target), "new");
  EXPECT_EQ(entries(), 1u);
  // A new file comes into being only complete.
  ASSERT_TRUE(shell::write_whole_file(dir_ / "fresh", {'o', 'k'}, error));
  EXPECT_EQ(read(dir_ / "fresh"), "ok");
}

TEST_F(Folder, AnOutputThroughALinkReplacesTheFileItNamesAndKeepsTheLink) {
  const auto real = put("real.mid", "old");
  fs::create_symlink(real, dir_ / "link.mid");
  std::string error;
  ASSERT_TRUE(shell::write_whole_file(dir_ / "link.mid", {'n', 'e', 'w'}, error)) << error;
  // A replacement made at the link's own path would leave a plain file here and the old bytes in
  // real.mid.
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.mid"));
  EXPECT_EQ(read(real), "new");
  // As /dev/stdout names standard output: a link to /proc/self/fd/N, here a file of the folder.
  const auto redirected = put("redirected", "");
  const int fd = ::open(redirected.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  // The link leads to an open descriptor of this process, so fd may be closed only after the
  // write.
  fs::create_symlink("/proc/self/fd/" + std::to_string(fd), dir_ / "stdout");
  ASSERT_TRUE(shell::write_whole_file(dir_ / "stdout", {'o', 'u', 't'}, error)) << error;
  ::close(fd);
  EXPECT_TRUE(fs::is_symlink(dir_ / "stdout"));
  EXPECT_EQ(read(redirected), "out");
  // The two files and the two links, with no temporary file beside them.
  EXPECT_EQ(entries(), 4u);
}

// The temporary file beside a target has a name that fits wherever the target's does; a name
// longer than the folder takes is refused before anything is written.
TEST_F(Folder, AnOutputOfTheLongestNameTheFolderTakesIsWritten) {
  std::string error;
  // 255 bytes is the usual longest name on Linux file systems. A temporary name made by adding to
  // the target's would pass that for the longer of these lengths.
  for (const std::size_t length : {240u, 247u, 248u, 250u, 255u}) {
    const fs::path target = dir_ / std::string(length, 'n');
    ASSERT_TRUE(shell::write_whole_file(target, {'o', 'k'}, error)) << length << ": " << error;
    EXPECT_EQ(read(target), "ok") << length;
    // Removed each time, so that the count at the end shows that the refused name left nothing.
    fs::remove(target);
  }
  const fs::path too_long = dir_ / std::string(256, 'n');
  EXPECT_FALSE(shell::OutputFile::open(too_long, error));
  EXPECT_NE(error.find(": cannot be written: name too long"), std::string::npos) << error;
  EXPECT_EQ(entries(), 0u);
}

TEST_F(Folder, TargetsThatCannotBeReplacedAreWrittenInPlaceOrRefused) {
  std::string error;
  EXPECT_FALSE(shell::OutputFile::open(dir_, error));
  EXPECT_NE(error.find("is a folder"), std::string::npos);
  // The parent folder is missing; it is reported and not created.
  EXPECT_FALSE(shell::OutputFile::open(dir_ / "no" / "such.wav", error));
  EXPECT_NE(error.find("not found"), std::string::npos);
  // A full device is written directly and its error reported, never success.
  auto full = shell::OutputFile::open("/dev/full", error);
  // Opening /dev/full succeeds; it is the writing that fails there, for want of space.
  ASSERT_TRUE(full) << error;
  // A device has to be written in place: renaming a file over it would put a plain file where the
  // device was.
  EXPECT_TRUE(full->direct());
  EXPECT_FALSE(full->write("x", 1, error));
  EXPECT_EQ(error, "/dev/full: cannot be written: no space left on the disk");
  EXPECT_TRUE(fs::exists("/dev/full"));
}

TEST_F(Folder, AStopSignalEndsTheWaitForAFifosReader) {
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Through this pipe the child tells that its handler is in place. A SIGINT sent earlier would
  // kill it by the default action.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    shell::catch_stop_signals();
    // Each exit code from 9 to 12 belongs to one failed step, so the status printed by the parent
    // tells which it was.
    if (write(ready[1], "r", 1) != 1) _exit(9);
    std::string error;
    auto out = shell::OutputFile::open(fifo, error);  // no reader: waits
    if (out) _exit(10);
    if (error != fifo.string() + ": not written: stopped while waiting for a reader") _exit(11);
    _exit(shell::stop_signal() == SIGINT ? 0 : 12);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  kill(child, SIGINT);  // before or during the wait: either way it ends
  int status = 0;
  waitpid(child, &status, 0);
  // False if the signal killed the child instead of ending its wait.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // With a reader, the same FIFO is written.
  const pid_t reader = fork();
  if (reader == 0) {
    std::ifstream in(fifo);
    std::string got;
    in >> got;
    _exit(got == "data" ? 0 : 1);
  }
  std::string error;
  // Opening waits until the child has the FIFO open to read; either of the two may come first.
  auto out = shell::OutputFile::open(fifo, error);
  ASSERT_TRUE(out) << error;
  EXPECT_TRUE(out->direct());
  ASSERT_TRUE(out->write("data", 4, error));
  // The reader's >> goes on until a blank or the end of the file, and out is still in scope during
  // the wait below. So commit itself has to close the FIFO, or both processes would wait without
  // end.
  ASSERT_TRUE(out->commit(error));
  waitpid(reader, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(Folder, ASecondStopSignalRemovesTemporaryOutputsAndLeavesTargets) {
  const auto target = put("out.wav", "old");
  // The second signal kills the process that gets it, so the whole case runs in a child.
  const pid_t child = fork();
  if (child == 0) {
    shell::catch_stop_signals();
    std::string error;
    auto out = shell::OutputFile::open(target, error);
    if (!out || !out->write("partial", 7, error)) _exit(10);
    // raise returns after the handler has run, so the recorded signal can be asked for on the next
    // line.
    raise(SIGTERM);
    if (shell::stop_signal() != SIGTERM) _exit(11);
    raise(SIGTERM);  // the second: dies of it
    _exit(12);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // The child has to die of the signal, not exit with a code, so that its parent can see why it
  // ended.
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(read(target), "old");
  // A death by signal runs no destructors, so the temporary file has to be removed while the
  // signal is handled.
  EXPECT_EQ(entries(), 1u);
}

}  // namespace
